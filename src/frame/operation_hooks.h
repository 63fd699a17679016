// The table through which the program frame reaches the services and operations of
// the other subsystems: start-up services, the shell's list, the archive, the archive
// operations and the shell face. Each subsystem puts its functions in at start-up (see
// install_subsystem_hooks in operation_hooks.cpp); until then the defaults stand in:
// start-up services and list services do nothing, operations say on standard error
// that they are not built yet and count as a failure.
#pragma once

struct operation_hooks {
  // ---- Start-up and end.
  void (*install_presenter)();         // the terminal presenter when output is a terminal
  void (*mouse_reset)();               // reset the driver; show, place at column 46 row 1, hide
  void (*mouse_show)();                // show the pointer
  void (*mouse_hide)();                // hide the pointer
  void (*load_setup)();                // the setup file (may open the log, set level etc.)
  void (*install_critical_handler)();  // the handler host I/O failures reach
  void (*prepare_shell_state)();       // double-click ticks, current_dir, first full draw, cursor_index 0
  void (*close_log)();                 // close the log file if it is open (may be called twice)
  void (*release_panel)();             // release the list's entries

  // ---- The shell's list.
  void (*show_file_panel)();                 // show_panel for the file view with a full redraw
  void (*select_matching)(const char* pattern);  // select like "Select group" does
  void (*set_view)(int view);                // 0 file view, 1 archive view
  void (*reset_last_index)();                // last_index = 0 before the archive view
  bool (*jump_to_name)(const char* name, bool quiet);
  void (*enter_entry)();                     // as if Enter was pressed on the cursor's entry

  // ---- The archive. open_archive returns 1 when the file opened (for reading only, or
  // for reading and writing) and starts with the signature (it becomes the current
  // archive), else 0.
  int (*open_archive)(const char* path, bool read_only);
  void (*set_current_archive)(const char* path);  // the add and move commands name it

  // ---- Operations (the front ends the shell's keys call; command_line_mode set).
  void (*add_dialog)();
  void (*move_dialog)();
  void (*test_dialog)();
  void (*extract_dialog)();
  void (*erase_dialog)();
  // The command word's first character; 0 when every entry was listed, 1 for an
  // unreadable header, 2 for a broken chain, 3 when the user stopped it.
  int (*list_archive)(char command);
  void (*lock_archive)();

  // ---- The shell face.
  void (*show_about)();
  int (*shell_loop)();  // one round of the main loop; non-zero while the shell goes on
};
extern operation_hooks hooks;

// Puts the defaults back (tests call it); install_subsystem_hooks then fills in what
// the subsystems linked into the program provide.
void reset_operation_hooks();
void install_subsystem_hooks();
