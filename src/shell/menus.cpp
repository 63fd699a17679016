// The shell's pop-up menus (not built yet: each returns as if Esc was pressed).
#include "shell/menus.h"

int main_menu() { return -1; }
int method_menu() { return -1; }
int disks_menu() { return -1; }
