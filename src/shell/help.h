// The shell's two information boxes: the help box and the About box.
#pragma once

void show_help();   // F1: the keys, with an "About" button
void show_about();  // the product's title, version and credit lines

// The About box's lines under the title: rows 6, 8, 9 and 10.
extern const char* const about_lines[4];
