// Placeholder so the archive library exists before its first real file; delete it then.
