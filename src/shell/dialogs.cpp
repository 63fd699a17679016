// The shell's dialogs (not built yet: each returns as if cancelled).
#include "shell/dialogs.h"

void toggle_log(bool) {}
int comment_dialog() { return -1; }
int exception_dialog() { return -1; }
int password_dialog() { return -1; }
int pattern_dialog(const char*, char*, const char*, int* result) {
  if (result) *result = -1;
  return -1;
}
int select_dialog() { return -1; }
int unselect_dialog() { return -1; }
int look_for_file_dialog() { return -1; }
