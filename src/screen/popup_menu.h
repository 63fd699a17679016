// The vertical pop-up menu used by every menu of the program, with the ALT mode.
#pragma once

constexpr unsigned char menu_item_attr = 0x7F;
constexpr unsigned char menu_highlight_attr = 0x9E;

// Called when a menu closes: the shell clears its hot label highlight and resets the
// main menu's remembered entry. Set once at start-up by the shell (nullptr: nothing).
extern void (*popup_menu_closed_hook)();

// Returns the chosen index (also stored in *selected) or -1 when left without a choice.
int popup_menu(int x1, int x2, int y, const char* const* items, int n, const char* title,
               int* selected, bool alt_mode);
void menu_line(int x1, int x2, int row, const char* text, bool highlighted);
