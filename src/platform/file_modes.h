// Host permission bits carried from one file to another, for files that replace others.
#pragma once

// Gives the file at DOS path `to` the permission bits (rwx for owner, group, others,
// and the set-id and sticky bits) of the file at DOS path `from`. 0 ok, -1 with errno.
int dos_copy_permissions(const char* from, const char* to);
