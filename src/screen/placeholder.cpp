// Placeholder so the screen library exists before its first real file; delete it then.
