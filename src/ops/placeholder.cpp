// Placeholder so the ops library exists before its first real file; delete it then.
