// The vertical pop-up menu used by every menu of the program, with the ALT mode.
#pragma once

constexpr unsigned char menu_item_attr = 0x7F;
constexpr unsigned char menu_highlight_attr = 0x9E;

// A menu that closes calls screen_hooks.menu_closed (boxes.h).

// Returns the chosen index (also stored in *selected) or -1 when left without a choice.
int popup_menu(int x1, int x2, int y, const char* const* items, int n, const char* title,
               int* selected, bool alt_mode);
void menu_line(int x1, int x2, int row, const char* text, bool highlighted);
