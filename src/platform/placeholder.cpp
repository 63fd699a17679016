// Placeholder so the platform library exists before its first real file; delete it then.
