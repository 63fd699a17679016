// The one-line text editor of the input dialogs and the quick search, and the focus loop
// between a dialog's check box and its buttons.
#include "screen/edit_line.h"

#include <algorithm>
#include <cstring>

#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/keys.h"
#include "screen/mouse.h"


namespace {

// Attribute of the check box mark cell. toggle_check rewrites that cell with it for "X" and for
// blank alike, so the cell keeps its colours in both states.
constexpr uint8_t check_mark_attr = 0x7B;

// The line being edited: text, cursor and mode, drawn on row y + 1 from column x.
struct line_state {
  // Starts as all zeros, and the set-up in edit_line relies on that: its memcpy and strncpy calls
  // write no terminator of their own when the text is cut.
  char text[edit_line_buffer] = {};
  int x = 0;
  int row = 0;            // screen row of the line (y + 1)
  int width = 0;
  // May stand after the last character, where the next typed one is appended.
  int pos = 0;            // cursor, 0-based in the text
  bool overwrite = false;
  bool password = false;
  bool search = false;
  uint8_t attr = 0x8F;    // echo attribute
};

int length(const line_state& s) { return int(std::strlen(s.text)); }

// Echoed characters pass through here, so a password reaches the screen only as "*".
uint8_t shown(const line_state& s, char c) { return s.password ? '*' : uint8_t(c); }

// put_cell counts cells from 0 and con_goto from 1, hence the two + 1. The position is right only
// with the whole screen as text window, which edit_line sets before its first call.
void place_cursor(const line_state& s) { con_goto(s.x + s.pos + 1, s.row + 1); }

void set_cursor_shape(const line_state& s) {
  if (s.overwrite) cursor_block();
  else cursor_underline();
}

// Redraws the text from index `from` to its end, and blanks the cell after the end.
void redraw_tail(const line_state& s, int from) {
  int len = length(s);
  for (int i = from; i < len; ++i) put_cell(s.x + i, s.row, s.attr, shown(s, s.text[i]));
  // After a removal the text is one shorter, and its old last character would otherwise stay on
  // the screen.
  put_cell(s.x + len, s.row, s.attr, ' ');
}

void searched(const line_state& s) {
  if (s.search && screen_hooks.search_typed) screen_hooks.search_typed(s.text);
}

// A printable key: the text changes only when it has room.
void type_char(line_state& s, char c) {
  int len = length(s);
  // This holds in overwrite mode too: with width 10 and 10 characters typed, a key in the middle
  // of the line is refused.
  if (s.pos >= s.width || len >= s.width) return;  // a full line never changes
  if (s.pos < len) {
    // The count includes the terminating zero: for "abc" with the cursor at 1, the three bytes
    // "bc" and zero move up one place.
    if (!s.overwrite) std::memmove(s.text + s.pos + 1, s.text + s.pos, size_t(len - s.pos + 1));
    s.text[s.pos] = c;
    if (!s.overwrite) redraw_tail(s, s.pos);
  } else {
    s.text[len] = c;
    s.text[len + 1] = 0;
  }
  put_cell(s.x + s.pos, s.row, s.attr, shown(s, c));
  ++s.pos;
  place_cursor(s);
  searched(s);
}

void move_right(line_state& s) {
  if (s.pos >= s.width) return;
  ++s.pos;
  int len = length(s);
  // From "ab" with the cursor at 2, one step right gives "ab " and cursor 3, so a character typed
  // there lands under the cursor. Blanks left at the end are trimmed when editing ends.
  if (s.pos > len && s.pos < s.width && len + 1 < edit_line_buffer) {
    s.text[len] = ' ';  // moving right past the end pads the text with blanks
    s.text[len + 1] = 0;
  }
  place_cursor(s);
}

// Needs index below the text length. The move takes the terminating zero along, so the text stays
// closed: removing index 1 of "abc" moves "c" and the zero.
void remove_at(line_state& s, int index) {
  int len = length(s);
  std::memmove(s.text + index, s.text + index + 1, size_t(len - index));
  redraw_tail(s, index);
}

// The text must not be empty, which edit_line checks first, as the first branch writes to text[len
// - 1]. At the end of the text the last character is cut off; inside it the one before the cursor
// goes and the rest closes up; at the start nothing happens.
void backspace(line_state& s) {
  int len = length(s);
  if (s.pos >= len) {
    s.text[len - 1] = 0;
    put_cell(s.x + len - 1, s.row, s.attr, ' ');
    --s.pos;
  } else if (s.pos > 0) {
    remove_at(s, s.pos - 1);
    --s.pos;
  } else {
    return;
  }
  place_cursor(s);
  searched(s);
}

void delete_char(line_state& s) {
  if (s.pos >= length(s)) return;
  remove_at(s, s.pos);
  place_cursor(s);
  searched(s);
}

// Takes the second code of a key whose first code was 0. Right and Delete return early because
// their helpers place the cursor themselves.
void extended_key(line_state& s, int scan) {
  switch (scan) {
    case scan_home: s.pos = 0; break;
    case scan_left: if (s.pos > 0) --s.pos; break;
    case scan_right: move_right(s); return;
    case scan_end: s.pos = length(s); break;
    case scan_insert: s.overwrite = !s.overwrite; set_cursor_shape(s); break;
    case scan_delete: if (length(s) > 0) delete_char(s); return;
    default: return;
  }
  place_cursor(s);
}

// The width of 12 must match the hit width edit_line passes to button_hit, or clicks and drawn
// faces no longer agree.
void draw_ok_cancel(int focus) {
  const dialog_layout_record& d = dialog_layout;
  draw_button(d.ok_x, d.button_y, focus == 0, 12, "Ok", d.shadow_attr, false);
  draw_button(d.cancel_x, d.button_y, focus == 1, 12, "Cancel", d.shadow_attr, false);
}

void trim_trailing_blanks(char* text) {
  int len = int(std::strlen(text));
  while (len > 1 && text[len - 1] == ' ') text[--len] = 0;  // a blank in the first place stays
}

void toggle_check() {
  dialog_layout_record& d = dialog_layout;
  // Swaps 0 and 1 only. Callers first rule out no_check_box, since 0xFF would become 2 here and
  // the dialog would seem to have a check box.
  d.check_state = uint8_t(1 - d.check_state);
  put_cell(d.check_x, d.check_y - 1, check_mark_attr, d.check_state ? 'X' : ' ');
}

// A password typed into the line leaves no copy behind on the stack.
void forget_text(line_state& s) {
  // Writing through volatile keeps the compiler from dropping the stores, which it could otherwise
  // do because the line is not read again.
  volatile char* p = s.text;
  for (size_t i = 0; i < sizeof s.text; ++i) p[i] = 0;
}

}  // namespace

int edit_line(int x, int y, int width, char* out, bool use_last, char* last,
              const char* default_text, void (*on_tab)(), bool in_dialog, bool password,
              bool search, bool tab_ends) {
  line_state s;
  s.x = x;
  s.row = y + 1;
  // Leaves room for the terminating zero: at most 299 characters in the 300-byte buffer.
  s.width = std::clamp(width, 0, edit_line_buffer - 1);
  s.overwrite = password;
  s.password = password;
  s.search = search;
  // The focus now on the screen. Comparing against it redraws the buttons only when the focus
  // changes, and it also decides the answer after the loop.
  int drawn_focus = dialog_layout.focus;
  flush_keys();
  cursor_underline();
  for (int i = 0; i < s.width; ++i) put_cell(x + i, s.row, 0x8F, ' ');
  set_whole_window();

  if (use_last && last && last[0]) {
    size_t n = std::min<size_t>(std::strlen(last), size_t(s.width));
    std::memcpy(s.text, last, n);
  } else if (default_text) {
    std::strncpy(s.text, default_text, edit_line_buffer - 1);
  }
  s.pos = length(s);
  s.attr = search ? 0x8A : 0x8F;
  for (int i = 0; i < s.pos; ++i) put_cell(x + i, s.row, s.attr, shown(s, s.text[i]));
  place_cursor(s);
  set_cursor_shape(s);
  // The search hook hears the starting text once, before any key.
  searched(s);

  int key = 0;
  bool ended = false;
  const dialog_layout_record& d = dialog_layout;
  while (!ended) {
    if (d.check_state != no_check_box && in_dialog) {
      pointer_read();
      // Resting the pointer on the check box line is enough, no click needed. With the default
      // layout that is columns 32 to 52 of row 10.
      if (pointer_on(d.check_x, d.check_x + d.check_width, d.check_y - 1) && on_tab) on_tab();
    }
    if (in_dialog) {
      int hover, enter;
      button_hit(d.button_y, d.ok_x, d.cancel_x, 0, 0, &hover, &enter, 12);
      if (hover != -1) dialog_layout.focus = hover;
      // A click ends the loop without setting key, so the focus just taken from hover tells "Ok"
      // from "Cancel".
      if (enter == 13) ended = true;
    }
    if (key_waiting()) {
      key = key_read();
      if (key == key_ctrl_c) key = key_escape;
      if (key == 0) {
        extended_key(s, key_read());
      } else if (key == key_tab) {
        if (in_dialog && on_tab) on_tab();
        if (tab_ends) ended = true;
      } else if (key == key_enter || key == key_escape) {
        ended = true;
      } else if (key == key_backspace) {
        // Backspace on an empty search line leaves the search. As key is not Esc, this counts as
        // accepted and the caller gets an empty text.
        if (length(s) == 0 && search) ended = true;  // the line is accepted, empty
        else if (length(s) > 0) backspace(s);
      } else if (key >= 32 && key < 128) {
        type_char(s, char(key));
      }
    } else if (!ended && input_exhausted()) {
      // Without this the loop would wait forever once scripted input has run out.
      key = key_escape;
      ended = true;
    }
    // The focus may have been changed by the pointer above or inside on_tab. This also runs in the
    // last round, so drawn_focus is current when the answer is formed.
    if (dialog_layout.focus != drawn_focus) {
      drawn_focus = dialog_layout.focus;
      draw_ok_cancel(drawn_focus);
    }
    if (!ended) input_idle();
  }

  cursor_off();
  trim_trailing_blanks(s.text);
  const bool accepted = !(key == key_escape || (in_dialog && drawn_focus == 1));
  // A password is never stored in last; out is the only copy handed over, and clearing it is left
  // to the caller.
  if (accepted && !password && last) std::strcpy(last, s.text);
  if (accepted && out) std::strcpy(out, s.text);
  if (password) forget_text(s);
  return accepted ? 1 : -1;
}

// Runs as edit_line's on_tab and returns nothing: the outcome stays in dialog_layout as focus and
// check_state, which edit_line looks at next. Up, Down, Enter, Esc or moving the pointer off the
// check box leads back to the line.
void check_and_buttons() {
  dialog_layout_record& d = dialog_layout;
  int cx = con_where_x(), cy = con_where_y();
  draw_ok_cancel(0);
  bool has_check = d.check_state != no_check_box;
  if (has_check) con_goto(d.check_x + 1, d.check_y);  // the mark cell, whole-screen window
  int key = 0;
  while (key != key_enter && key != key_escape) {
    // The area runs from one column before the mark to half the line width after it: columns 31 to
    // 42 in the default layout.
    if (pointer_moved() != 0 && !pointer_on(d.check_x - 1, d.check_x + d.check_width / 2,
                                            d.check_y - 1))
      break;
    if (track_click() != 0 && mouse_layer.pointer_row == d.check_y - 1 && has_check)
      toggle_check();
    if (key_waiting()) {
      key = key_read();
      if (key == 0) {
        int scan = key_read();
        if (scan == scan_up || scan == scan_down) break;
        key = scan;  // Right and Left share their codes with "M" and "K"
      }
      if (key == key_tab || key == 'M' || key == 'K') {
        // With two buttons, either direction is the same step: 0 becomes 1 and 1 becomes 0.
        d.focus = (d.focus + 1) % 2;
        draw_ok_cancel(d.focus);
      } else if (key == key_space && has_check) {
        toggle_check();
      }
    } else if (input_exhausted()) {
      // edit_line then finds the input exhausted itself and cancels.
      break;
    }
    if (key != key_enter && key != key_escape) input_idle();
  }
  // Puts the cursor back into the text, as edit_line does not place it again after on_tab.
  if (has_check) con_goto(cx, cy);
}
