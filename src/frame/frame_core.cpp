// Placeholder so the frame_core library has a source before settings.cpp and progress.cpp exist; it may stay empty.
