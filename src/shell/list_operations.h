// The operations the shell's keys start whose results the list must show: the list
// read again and the status box repainted once the operation is over.
#pragma once

// Add (F5) or move (F6) from the file view: the operation's own dialog, then, once a
// name was accepted, the file view read again (when anything ran) and the cursor put on
// the archive. Returns the operation's result.
int shell_add(bool move);

// The volume size menu; after a choice in the file view the status box's volume row
// shows it. Returns the choice or -1 (Esc).
int shell_volume_menu();
