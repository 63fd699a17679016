// A small program for the terminal tests: shows an error box and a question box in a real
// terminal and writes what happened to a report file.
//   screen_demo REPORT [boxes|inline|wait]
// boxes: console text, an error box, a question box, then a last picture kept at exit.
// inline: console text only (no direct cell drawing: the terminal stays in line mode).
// wait: a question box that waits until the process is signalled (SIGTERM and SIGHUP
// end the wait and the program restores the terminal; others end it from the handler).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/stop_signals.h"
#include "platform/terminal_presenter.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/mouse.h"

namespace {

void report(const char* path, const std::string& line) {
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: screen_demo REPORT [boxes|inline|wait]\n");
    return 2;
  }
  const char* path = argv[1];
  const std::string mode = argc > 2 ? argv[2] : "boxes";
  bool tty = terminal_presenter_install_if_tty();
  report(path, "tty " + std::to_string(tty ? 1 : 0));
  report(path, "pid " + std::to_string(getpid()));
  video_reset();
  pointer_init(46, 1);
  con_window(1, 1, 80, 25);
  con_text_attr(0x07);
  con_puts("Console line one\r\n");
  con_puts("Console line two\r\n");
  if (mode == "inline") {
    presenter_finish(true);
    report(path, "done");
    return 0;
  }
  if (mode == "wait") {
    report(path, "waiting");
    // SIGTERM and SIGHUP are requests to stop, which end the wait as they end a run.
    while (stop_signal() == 0)
      question_box(23, 59, 7, 13, " Please Confirm ", "", "Waiting for a signal", "Ok", 26, "Cancel", 45, "", 0,
                   "", 0);
    presenter_finish(false);
    return 128 + stop_signal();
  }
  error_box("Not Enough", "MEMORY");
  report(path, "error box closed");
  int answer = question_box(23, 59, 7, 13, " Please Confirm ", "", "Abort Compression", "Ok",
                            26, "Cancel", 45, "", 0, "", 0);
  report(path, "answer " + std::to_string(answer));
  put_text(2, 23, 0x1E, " Final picture ");
  presenter_finish(true);
  report(path, "done");
  return 0;
}
