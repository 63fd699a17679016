// The vertical pop-up menu: a framed list of centred lines with a highlight moved by
// keys or the pointer, the [*] close mark, and the ALT mode of the ALT menu.
#include "screen/popup_menu.h"

#include <cstring>

#include "screen/boxes.h"
#include "screen/keys.h"
#include "screen/mouse.h"


namespace {

constexpr int menu_slot = 1;

// ALT letters choose by position in every menu: C, D, E, F, L, M, P, S, V.
constexpr uint8_t alt_letter_codes[] = {0x2E, 0x20, 0x12, 0x21, 0x26, 0x32, 0x19, 0x1F, 0x2F};

// The result is a position in the table, used directly as the item index: 0x12 gives 2, the third
// line of whatever menu is open.
int alt_letter_index(int code) {
  for (int i = 0; i < int(sizeof alt_letter_codes); ++i)
    if (alt_letter_codes[i] == code) return i;
  return -1;
}

// 0x48 and 0x4B are the scan codes of Up and Left. popup_menu has no special case for the leading
// 0 of such keys: it matches nothing, and the scan code arrives as the key of the next round.
bool moves_up(int code) { return code == 0x48 || code == 0x4B || code == 0x98 || code == 0x9B; }
bool moves_down(int code) { return code == 0x50 || code == 0x4D || code == 0xA0 || code == 0x9D; }

}  // namespace

void menu_line(int x1, int x2, int row, const char* text, bool highlighted) {
  uint8_t attr = highlighted ? menu_highlight_attr : menu_item_attr;
  // Column x2 is left out, so passing x1 + 1 and x2 of a box fills the inside and spares both
  // frame columns.
  for (int x = x1; x < x2; ++x) put_cell(x, row, attr, ' ');
  put_centered(x1, x2, row, attr, text);
}

int popup_menu(int x1, int x2, int y, const char* const* items, int n, const char* title,
               int* selected, bool alt_mode) {
  // The wrap-around and the % n below need at least one item.
  if (n <= 0) return -1;
  // Items take rows y + 1 to y + n between the two frame rows: y = 3 with 5 items gives rows 4 to
  // 8 and bottom 9.
  const int bottom = y + n + 1;
  pointer_hide();
  open_box(x1, y, x2, bottom, 0x7B, 0x70, title, menu_slot, true);
  for (int i = 0; i < n; ++i) menu_line(x1 + 1, x2, y + 1 + i, items[i], false);
  int current = alt_mode ? 0 : *selected;
  // A remembered entry may not fit this menu; it then falls back to the first line.
  if (current < 0 || current >= n) current = 0;
  menu_line(x1 + 1, x2, y + 1 + current, items[current], true);
  pointer_show();

  auto highlight = [&](int index) {
    if (index == current) return;
    menu_line(x1 + 1, x2, y + 1 + current, items[current], false);
    current = index;
    menu_line(x1 + 1, x2, y + 1 + current, items[current], true);
  };

  int key = 0;
  bool key_pressed = false;
  while (key != key_enter && key != key_escape) {
    if (alt_mode && !alt_held()) key = key_escape;
    // Comes before the hit tests because it refreshes the remembered cell they use.
    bool moved = pointer_moved() != 0;
    bool down = pointer_buttons() != 0;
    if (down && pointer_on(x1 + 1, x1 + 3, bottom)) {
      key = key_escape;
    } else if ((down || moved) && pointer_inside(x1, x2, y, bottom)) {
      int row = mouse_layer.pointer_row;
      // With y = 3, pointer row 5 gives index 1. Movement only highlights; a held button also
      // chooses.
      highlight(row <= y ? 0 : row >= bottom ? n - 1 : (row - y - 1) % n);
      if (down) key = key_enter;
    }
    if (key_waiting()) {
      key = key_read();
      if (key == key_ctrl_c) key = key_escape;
      key_pressed = true;
      if (moves_up(key)) {
        highlight(current == 0 ? n - 1 : current - 1);
      } else if (moves_down(key)) {
        highlight(current == n - 1 ? 0 : current + 1);
      } else {
        int letter = alt_letter_index(key);
        // Letters beyond the last item are ignored.
        if (letter >= 0 && letter < n) {
          highlight(letter);
          key = key_enter;
        }
      }
    } else if (input_exhausted()) {
      key = key_escape;
    }
    if (key != key_enter && key != key_escape) input_idle();
  }

  close_box(x1, y, x2, bottom, menu_slot);
  if (screen_hooks.menu_closed) screen_hooks.menu_closed();
  track_click();  // wait until the buttons are released
  // In ALT mode, letting go of ALT after a key press takes the highlighted line, while letting go
  // without one leaves with -1. On -1 *selected keeps its old value.
  if (key == key_escape && !(alt_mode && key_pressed)) return -1;
  *selected = current;
  return current;
}
