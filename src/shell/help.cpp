// The shell's help and About boxes (not built yet: they show nothing).
#include "shell/help.h"

void show_help() {}
void show_about() {}
