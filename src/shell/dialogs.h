// The shell's dialogs: log, comment, exceptions, password, the pattern dialogs and
// looking for a file. Each changes the settings record or the selection.
#pragma once

// Opens or closes the log file; `show` draws the result into the status box.
void toggle_log(bool show);
int comment_dialog();    // 1 accepted, -1 cancelled
int exception_dialog();  // 1 accepted, -1 cancelled
int password_dialog();   // 1 accepted, -1 cancelled
// The common one-line dialog: `buffer` (80 bytes) holds the text; `result` receives
// the button chosen. Returns 1 accepted, -1 cancelled.
int pattern_dialog(const char* title, char* buffer, const char* default_text, int* result);
int select_dialog();        // " Select Items ": 1 accepted, -1 cancelled
int unselect_dialog();      // " UnSelect Items ": 1 accepted, -1 cancelled
int look_for_file_dialog(); // 1 found and the panel moved to it, -1 otherwise

// The name the look-for-a-file dialog remembers (80 bytes), and its reset (tests).
extern char look_for_name[80];
void dialogs_reset();
