// The progress screen of a running add, test or extract: the main box with the work
// window, and the " Active " and " Total " boxes below it.
#pragma once

// Titles of the main box.
constexpr const char* compressing_title = " Compressing ";
constexpr const char* testing_title = " Testing ";
constexpr const char* extracting_title = " Extracting ";

// Opens the three boxes (main box columns 2..77 rows 1..17 in slot 0, " Active "
// 2..38 x 19..22 in slot 1, " Total " 41..77 x 19..22 in slot 2 with its bar at
// "  0%") and sets the work window (4,3)-(77,17) in 0x8F. Used by add, move, test and
// extract alike.
void open_progress_screen(const char* title);
// After the run: the text window becomes the whole screen; in the shell the three
// boxes are closed again, on the command line they stay (settings.command_line_mode).
void close_progress_screen();
