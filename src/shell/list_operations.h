// The operations the shell's keys start whose results the list must show: the list
// read again and the status box repainted once the operation is over.
#pragma once

// Add (F5) or move (F6) from the file view: the operation's own dialog, then, once a
// name was accepted, the file view read again (when anything ran) and the cursor put on
// the archive. Returns the operation's result.
int shell_add(bool move);

// Test (F3) or extract (F4, Enter on an entry) in the archive view: the password
// dialog first when the archive is enciphered and no password is set (testing), the
// operation, then the list drawn again over the closed boxes.
void shell_test_or_extract(bool testing);

// The volume size menu; after a choice in the file view the status box's volume row
// shows it. Returns the choice or -1 (Esc).
int shell_volume_menu();
