// Start-up, the choice of face, and the end of the program.
#pragma once
#include <cstddef>
#include <string>

// The first argument as the program was started with it; kept for the whole run.
extern std::string program_path;

// Runs the whole program and ends the process with its exit status (never returns).
int taq_main(int argc, char** argv);

// Allocates the six engine work areas in their order, each 16 bytes larger than its
// size and used from the first 16-byte boundary in it. Returns 0, or 1 after releasing
// what was allocated when one of them cannot be had. `allocate` is malloc unless a
// test gives its own.
int allocate_work_areas(void* (*allocate)(size_t) = nullptr);
// Releases the work areas in allocation order, each only if allocated, each cleared.
void release_work_areas();

// The end of either face: the whole screen as the window, the cursor on row 25 with a
// new line there, the screen cleared in the shell face only, the list released, the
// log closed, the normal cursor; then the presenter finishes, keeping the picture
// after a command-line operation that drew one (`done`).
void restore_screen(int done);

// The first call releases the work areas, finishes the screen if restore_screen has
// not, and exits with `status`; a call made while one is under way exits at once.
[[noreturn]] void shutdown_program(int status);
