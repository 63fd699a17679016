// Start-up, the choice of face, and the end of the program.
#pragma once
#include <memory>
#include <string>

#include "engine/engine.h"

// The first argument as the program was started with it; kept for the whole run.
extern std::string program_path;

// Runs the whole program and ends the process with its exit status (never returns).
int taq_main(int argc, char** argv);

// The exit status of the run: 128 + the signal number after a stop signal (said on
// standard error), else that of the run's outcome (0, 1 or 2).
int run_exit_status();

// Makes the program's compression stream (the engine's state and work areas) with
// `create` and keeps it as program_stream. Returns 0, or 1 when it cannot be had.
int create_program_stream(std::unique_ptr<engine_stream> (*create)() = engine_stream_create);
// Releases the program's stream (nothing when there is none).
void release_program_stream();

// The end of either face: the whole screen as the window, the cursor on row 25 with a
// new line there, the screen cleared in the shell face only, the list released, the
// log closed, the normal cursor; then the presenter finishes, keeping the picture
// after a command-line operation that drew one (`done`).
void restore_screen(int done);

// The first call releases the program's stream, finishes the screen if restore_screen has
// not, and exits with `status`; a call made while one is under way exits at once.
[[noreturn]] void shutdown_program(int status);
