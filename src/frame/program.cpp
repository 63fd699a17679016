// Start-up in its fixed order, the two faces (the shell with no argument, one command
// otherwise), and the end of the program with its exit status.
#include "frame/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/panel_list.h"
#include "frame/command_line.h"
#include "frame/operation_hooks.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "platform/dos_paths.h"
#include "platform/stop_signals.h"
#include "platform/terminal_presenter.h"
#include "platform/video.h"
#include "screen/critical_handler.h"
#include "screen/mouse.h"
#include "shell/help.h"
#include "shell/panels.h"
#include "shell/setup_file.h"
#include "shell/shell_loop.h"
#include "shell/shell_screen.h"

std::string program_path;

namespace {

// Owns what program_stream points at, from start-up to exit.
std::unique_ptr<engine_stream> owned_stream;

bool shutting_down = false;
bool screen_finished = false;

void start_up(const char* path) {
  install_start_up_hooks();
  set_program_exit(shutdown_program);
  platform_init();
  terminal_presenter_install_if_tty();
  ignore_file_size_signal();
  // Without a terminal a signal is a request to stop, seen by the abort polls; the
  // terminal presenter has its own handlers: SIGTERM and SIGHUP stop the same way, the
  // others give the terminal back and end the program.
  if (!presenter_shows_cells()) stop_signals_install();
  video_reset();  // text mode 3: a blank 80 x 25 screen, bright backgrounds
  pointer_init(46, 1);
  program_path = path ? path : "";
  con_text_attr(7);
  settings.recurse = 0;
  load_setup();
  install_error_handler();
  prepare_shell_state();
  settings.assume_yes = 0;
  con_cursor_shape(cursor_none);
  if (create_program_stream() != 0) report_fatal("Not Enough");
  if (settings.exception_list[0] == '\0') std::strcpy(settings.exception_list, default_exception_list);
}

void shell_face() {
  con_cursor_shape(cursor_none);
  show_panel(0, true);
  pointer_show();
  show_about();
  while (shell_loop()) {
  }
  log_close();
  // The shell shows its failures in its own boxes: a session that ends normally exits 0.
  reset_run_outcome();
  operation_done = 1;
  restore_screen(1);
}

// DOS wants a directory without its trailing backslash, except at a drive's root.
std::string without_trailing_backslash(std::string dir) {
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

void command_line_face(int argc, char** argv) {
  const int saved_drive = dos_get_drive();
  const std::string saved_dir = dos_current_dir_slash();
  run_command_line(argc, argv);
  dos_set_drive(saved_drive);
  dos_chdir(without_trailing_backslash(saved_dir).c_str());
  restore_screen(operation_done);
}

}  // namespace

int taq_main(int argc, char** argv) {
  start_up(argc > 0 ? argv[0] : nullptr);
  if (argc <= 1)
    shell_face();
  else
    command_line_face(argc, argv);
  shutdown_program(run_exit_status());
}

int run_exit_status() {
  if (const int sig = stop_signal()) {
    std::fprintf(stderr, "taq: stopped by signal %d (%s)\n", sig, strsignal(sig));
    std::fflush(stderr);
    return 128 + sig;
  }
  return outcome_exit_status();
}

int create_program_stream(std::unique_ptr<engine_stream> (*create)()) {
  release_program_stream();
  // The one place an allocation failure is caught: at start-up it is reported, not fatal
  // in the middle of an operation.
  try {
    owned_stream = create();
  } catch (const std::bad_alloc&) {
    owned_stream.reset();
  }
  program_stream = owned_stream.get();
  return program_stream ? 0 : 1;
}

void release_program_stream() {
  program_stream = nullptr;
  owned_stream.reset();
}

void restore_screen(int done) {
  con_window(1, 1, screen_columns, screen_rows);
  con_goto(1, screen_rows);
  con_text_attr(7);
  con_insert_line();
  if (!settings.command_line_mode) con_clear();  // the shell face leaves a clean screen
  panel_clear();
  panel.entries.shrink_to_fit();
  log_close();  // closes only an open log, so it is closed once whichever face ran
  con_cursor_shape(cursor_normal);
  con_text_attr(7);
  // A command-line operation's last picture stays on the normal screen, as it did on DOS.
  presenter_finish(settings.command_line_mode && done);
  screen_finished = true;
}

void shutdown_program(int status) {
  if (shutting_down) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  shutting_down = true;
  release_program_stream();
  if (!screen_finished) presenter_finish(false);
  std::fflush(nullptr);
  std::exit(status);
}
