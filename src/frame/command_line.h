// The command-line face: the command word, the switches, the archive name, the file
// argument and the extraction path, and the one operation they choose.
#pragma once
#include <string>

// Set to 1 when an operation (or the shell) has run; restore_screen reads it.
extern int operation_done;

// What a command word asks for, decided by the first character set it hits.
enum command_kind : int {
  command_unknown = 0,
  command_help,     // "Hh?"
  command_add,      // "AUFMafum" (add, update, freshen, move)
  command_lock,     // "kK"
  command_test,     // "tT"
  command_delete,   // "dD"
  command_extract,  // "eExX" (extract, and enter with "n" as the second character)
  command_list,     // "lLvV"
};
command_kind classify_command(const char* word);

// Runs the one operation the arguments ask for (argv[0] is the program path).
void run_command_line(int argc, char** argv);

// Applies the switch arguments from argv[2] on up to the first argument without a "-"
// and returns how many there were; -1 after a switch that must stop the command (the
// reason is on standard error).
int count_switches(int argc, char** argv);

// Builds the archive's full DOS path in `buffer` (80 bytes) from a DOS argument
// (nullptr: none, buffer left empty): the current drive and directory unless the
// argument has a colon, upper case, extension replaced by ".TAQ". Returns 0, or -1
// with `reason` set when the result cannot name an archive (no name, a wildcard in the
// name, longer than 79 characters); buffer is then empty.
int make_archive_name(char* buffer, const char* argument, std::string* reason = nullptr);

// extract_path = the argument as a full path (a relative one is put below the current
// drive and directory, "\OUT" on the current drive), or the current drive and
// directory (X:\DIR\) without one. Returns 0, or -1 when the result is longer than 79
// characters.
int set_extract_path(const char* argument);

// Makes the drive and directory of a full path ("C:\DATA\") current; a path without a
// colon or without a backslash changes nothing. The path is turned to upper case in
// place. Returns 0, or -1 when the drive or directory cannot be made current.
int change_to_path(char* path);

// Starts the shell with the named archive opened in its list.
void enter_archive(const char* archive);
