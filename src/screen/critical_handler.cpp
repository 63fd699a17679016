// The critical-error handler: a box of the program's own look asking "Abort" or
// "Retry" when a device fails inside a system call.
#include "screen/critical_handler.h"

#include <cstdio>

#include "screen/boxes.h"
#include "screen/mouse.h"

namespace {

// Messages by the error code DOS passes.
constexpr const char* critical_messages[16] = {
    "Write protect.",             // 0
    "Unknown unit.",              // 1
    "Drive or device not ready.", // 2
    "Unknown command.",           // 3
    "Data error (CRC).",          // 4
    "Bad request.",               // 5
    "Seek error.",                // 6
    "Unknown media type.",        // 7
    "Sector not found.",          // 8
    "Printer out of paper.",      // 9
    "Write fault.",               // 10
    "Read fault.",                // 11
    "General failure.",           // 12
    "Reserved.",                  // 13
    "Reserved.",                  // 14
    "Invalid disk change.",       // 15
};
constexpr int printer_message = 9;
constexpr unsigned character_device = 0x8000;  // AX bit 15

int ask(const char* message) {
  return question_box(15, 65, 6, 12, " Error ", "", message, "Abort", 22, "Retry", 50, "", 0,
                      "", 0);
}

// Codes after which retrying cannot help: the call fails whichever button is chosen.
bool always_fails(int code) { return code == 2 || code == 7 || code == 12; }

critical_answer platform_handler(int drive, critical_error_code code) {
  return critical_error_box(code, unsigned(drive) & 0xFF);
}

}  // namespace

const char* critical_message(int code) {
  return critical_messages[code >= 0 && code <= 15 ? code : 2];
}

critical_answer critical_error_box(int code, unsigned ax) {
  bool had_mouse = pointer_suspend();
  if (ax & character_device) {
    ask(critical_messages[printer_message]);
    pointer_resume(had_mouse);
    pointer_show();
    return critical_fail;
  }
  char message[64];
  std::snprintf(message, sizeof message, "%c: %s", char('A' + (ax & 0xFF) % 26),
                critical_message(code));
  if (always_fails(code)) {
    ask(message);
    pointer_resume(had_mouse);
    pointer_show();
    return critical_fail;
  }
  pointer_resume(had_mouse);
  pointer_show();
  return ask(message) == 1 ? critical_retry : critical_fail;
}

void install_error_handler() { set_critical_handler(platform_handler); }
