// The erase key's front end for both views: entries out of the open archive in the
// archive view (and for the command d), chosen files off the disk in the file view.
#pragma once

// Asks in the shell (the command line does not), runs the deletion and shows the list
// again. Refusals and failures count for the exit status with a line on standard error.
void erase_dialog();
// The per-file result lines of the file view's deletion (text centred on row 10).
void deleted_ok(const char* text);     // "Was succesfully deleted", then 20 ms
void cannot_delete(const char* text);  // "Cannot be DELETED", then a key
