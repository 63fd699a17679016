// The shell's pop-up menus: the main menu, the method menu and the drive menu.
#pragma once

// " TAQ MENU ": returns the index of the chosen entry (0..17), remembered for the next
// opening, or -1 on Esc (the next opening then starts on the first entry). The caller
// runs the chosen entry with menu_command.
int main_menu();
// Chooses the compression level; returns 1 when one was chosen, -1 on Esc.
int method_menu();
// Chooses the current drive among the drives of the drive bar; 1 chosen, -1 on Esc.
int disks_menu();
