// The shell's pop-up menus: the main menu, the method menu and the drive menu.
#pragma once

// The " TAQ MENU " entries in order; the ALT menu shows entries 8..16 of the same list.
constexpr int main_menu_count = 18;
constexpr int alt_menu_first = 8;
constexpr int alt_menu_count = 9;
extern const char* const main_menu_items[main_menu_count];

// " TAQ MENU ": returns the index of the chosen entry (0..17), remembered for the next
// opening, or -1 on Esc (the next opening then starts on the first entry). The caller
// runs the chosen entry with menu_command.
int main_menu();
// Chooses the compression level; returns 1 when one was chosen, -1 on Esc.
int method_menu();
// Chooses the current drive among the drives of the drive bar; 1 chosen, -1 on Esc.
int disks_menu();

// What every pop-up menu does as it closes, installed as screen_hooks.menu_closed by the
// shell: the lit hot label goes dark and the main menu starts on its first entry again
// (a choice made in the main menu is stored after this).
void menu_closed();
// The remembered entries back to their start (tests).
void menus_reset();
