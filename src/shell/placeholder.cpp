// Placeholder so the shell library exists before its first real file; delete it then.
