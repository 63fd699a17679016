// The shell's list: one record per row (file view or archive view) and the list state
// that every operation takes its files or entries from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Bits of panel_entry::flags.
enum : uint8_t {
  panel_select_mask = 0x03,  // bits 0-1: 0 not selected, 1 selected
  panel_kind_mask = 0x0C,    // bits 2-3: 0 file, 1 directory or the parent entry
  panel_split_mask = 0xF0,   // bits 4-7: split state of an archive entry (0 none, 1..3)
};
enum panel_kind : uint8_t { kind_file = 0, kind_directory = 1 };
enum panel_view : int { file_view = 0, archive_view = 1 };

constexpr int panel_name_size = 9;   // base name, at most 8 characters and a NUL
constexpr int panel_ext_size = 4;    // extension without the dot, at most 3 and a NUL
constexpr int entry_file_name_size = 16;  // "NAME8CHR.EXT\" and a NUL, with room to spare
constexpr int panel_text_size = 80;  // DOS path buffers: 79 characters and a NUL

// One row of the list (the 28-byte entry of TAQ for DOS, field by field).
struct panel_entry {
  uint8_t flags = 0;         // selection bits 0-1, kind bits 2-3, split state bits 4-7
  int8_t ratio = 0;          // archive view: whole percent packed/unpacked (100 = stored)
  uint16_t date = 0;         // DOS packed date
  uint16_t time = 0;         // DOS packed time (file view only)
  uint32_t size = 0;         // uncompressed size in bytes
  uint32_t extra = 0;        // archive view: file position of the entry's 20-byte header
  char name[panel_name_size] = {};  // base name, NUL-terminated
  char ext[panel_ext_size] = {};    // extension without the dot, NUL-terminated
  uint8_t ratio_tenths = 0;  // archive view: tenths of a percent of the ratio
};

inline bool entry_selected(const panel_entry& e) { return (e.flags & panel_select_mask) != 0; }
inline uint8_t entry_kind(const panel_entry& e) { return (e.flags & panel_kind_mask) >> 2; }
inline uint8_t entry_split(const panel_entry& e) { return (e.flags & panel_split_mask) >> 4; }
inline bool entry_is_directory(const panel_entry& e) { return entry_kind(e) != kind_file; }
inline void set_entry_selected(panel_entry& e, bool on) {
  e.flags = static_cast<uint8_t>((e.flags & ~panel_select_mask) | (on ? 1 : 0));
}
inline void set_entry_kind(panel_entry& e, uint8_t kind) {
  e.flags = static_cast<uint8_t>((e.flags & ~panel_kind_mask) | ((kind & 3) << 2));
}
inline void set_entry_split(panel_entry& e, uint8_t split) {
  e.flags = static_cast<uint8_t>((e.flags & ~panel_split_mask) | ((split & 15) << 4));
}

// Sets name and extension from a DOS file name (split at its first dot; "." and ".."
// are names). Parts longer than 8 or 3 characters are cut.
void set_entry_name(panel_entry& e, const char* file_name);
void set_entry_name(panel_entry& e, const char* base, size_t base_length, const char* ext,
                    size_t ext_length);
// True for the parent entry of either view ("..", or "<RETURN>" at an archive's top).
bool entry_is_parent(const panel_entry& e);

// The list state (one instance for the process).
struct panel_state {
  std::vector<panel_entry> entries;  // index 0 first; grown as a directory is read
  int32_t last_index = -1;           // index of the last entry; -1 for an empty list
  int view = file_view;              // file_view or archive_view
  int32_t cursor_index = 0;          // entry under the cursor
  int cursor_row = 3;                // screen row 3..20 of that entry
  int32_t top_index = 0;             // entry shown on row 3; cursor = top + row - 3
  uint32_t selected_count = 0;       // number of selected entries
  uint32_t selected_bytes = 0;       // sum of their sizes
  char current_dir[panel_text_size] = {};    // current directory as the system reports it
  char archive_path[panel_text_size] = {};   // "" at the top, else "DIR\SUB\" inside the archive
  char left_name[panel_text_size] = {};      // directory last left, to put the cursor back on it
  char select_pattern[panel_text_size] = {}; // last pattern of the select/unselect dialogs
  int32_t last_found = -1;                   // index last found by the quick search
};
extern panel_state panel;

void panel_reset();  // back to the start-up state (empty list, file view)

// Number of entries (0 for an empty list).
inline int32_t panel_count() { return static_cast<int32_t>(panel.entries.size()); }
// Entry `index`, or nullptr when out of range.
panel_entry* panel_at(int32_t index);
// Appends one entry and keeps last_index in step; returns its index.
int32_t panel_append(const panel_entry& e);
// Empties the list (last_index -1).
void panel_clear();

// The list entry's file name: name, then "." and the extension when there is one, then
// a backslash when asked. `buffer` holds entry_file_name_size bytes; an index out of
// range gives "". Returns buffer.
char* entry_file_name(char* buffer, int32_t index, bool add_backslash);
char* entry_file_name(char* buffer, const panel_entry& e, bool add_backslash);
