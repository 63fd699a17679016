// The hooks through which lower layers call up into the frame and the shell, each set
// once at start-up here. The frame itself calls the operations and the shell directly.
#pragma once

// The screen kit's command-line test and the pop-up menus' closing call.
void install_start_up_hooks();
