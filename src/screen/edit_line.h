// The one-line text editor of every input dialog and of the quick search, and the
// focus loop between a dialog's check box and its "Ok" and "Cancel" buttons.
#pragma once

constexpr int edit_line_buffer = 300;  // text buffer size, including the zeros after it

// In search mode every change of the text is handed to screen_hooks.search_typed
// (boxes.h).

// Edits at most `width` characters on row y + 1 from column x. Returns 1 when accepted
// (text without trailing blanks copied to `out` and, unless password, to `last`), -1
// when cancelled (Esc, or Enter with "Cancel" focused). out and last hold at least
// edit_line_buffer bytes. on_tab may be nullptr.
int edit_line(int x, int y, int width, char* out, bool use_last, char* last,
              const char* default_text, void (*on_tab)(), bool in_dialog, bool password,
              bool search, bool tab_ends);
void check_and_buttons();
