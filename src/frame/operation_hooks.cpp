// Sets the hooks through which lower layers call up, once at start-up.
#include "frame/operation_hooks.h"

#include "frame/settings.h"
#include "screen/boxes.h"
#include "shell/menus.h"

void install_start_up_hooks() {
  // Question boxes of a command-line command leave the whole screen as the text window.
  screen_hooks.command_line_active = [] { return settings.command_line_mode != 0; };
  // Every pop-up menu, closing, darkens the lit hot label and rewinds the main menu.
  screen_hooks.menu_closed = menu_closed;
}
