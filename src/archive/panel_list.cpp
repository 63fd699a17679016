// The shell's list state and the small helpers that name its entries.
#include "archive/panel_list.h"

#include <cstring>

// Holds the shell's single list and converts between its rows and file names. panel_append and
// panel_clear keep last_index at the count minus one, which code that changes the vector directly
// must do too. set_entry_name splits and cuts a name, and entry_file_name joins the parts again,
// so a cut name does not come back whole.
panel_state panel;

void panel_reset() { panel = panel_state{}; }

// The pointer goes into the vector, so a later panel_append may leave it dangling.
panel_entry* panel_at(int32_t index) {
  if (index < 0 || index >= panel_count()) return nullptr;
  return &panel.entries[static_cast<size_t>(index)];
}

int32_t panel_append(const panel_entry& e) {
  panel.entries.push_back(e);
  panel.last_index = panel_count() - 1;
  return panel.last_index;
}

void panel_clear() {
  panel.entries.clear();
  panel.last_index = -1;
}

void set_entry_name(panel_entry& e, const char* base, size_t base_length, const char* ext,
                    size_t ext_length) {
  // Cutting to one less than the array keeps a NUL from the memset. The sources must not lie
  // inside `e`, which is cleared before the copy.
  if (base_length > panel_name_size - 1) base_length = panel_name_size - 1;
  if (ext_length > panel_ext_size - 1) ext_length = panel_ext_size - 1;
  std::memset(e.name, 0, sizeof e.name);
  std::memset(e.ext, 0, sizeof e.ext);
  std::memcpy(e.name, base, base_length);
  std::memcpy(e.ext, ext, ext_length);
}

void set_entry_name(panel_entry& e, const char* file_name) {
  // Split at its first dot, ".." would become an empty name with extension ".".
  if (std::strcmp(file_name, ".") == 0 || std::strcmp(file_name, "..") == 0) {
    set_entry_name(e, file_name, std::strlen(file_name), "", 0);
    return;
  }
  const char* dot = std::strchr(file_name, '.');
  if (!dot) {
    set_entry_name(e, file_name, std::strlen(file_name), "", 0);
    return;
  }
  set_entry_name(e, file_name, static_cast<size_t>(dot - file_name), dot + 1, std::strlen(dot + 1));
}

bool entry_is_parent(const panel_entry& e) {
  return std::strcmp(e.name, "..") == 0 || std::strcmp(e.name, "<RETURN>") == 0;
}

char* entry_file_name(char* buffer, const panel_entry& e, bool add_backslash) {
  // Bounded by the two arrays, so the result always fits in entry_file_name_size bytes.
  char* out = buffer;
  // Even with both arrays full and no NUL, 9 + 1 + 4 + 1 + 1 = 16 bytes.
  for (size_t i = 0; i < sizeof e.name && e.name[i]; ++i) *out++ = e.name[i];
  if (e.ext[0]) {
    *out++ = '.';
    for (size_t i = 0; i < sizeof e.ext && e.ext[i]; ++i) *out++ = e.ext[i];
  }
  if (add_backslash) *out++ = '\\';
  *out = '\0';
  return buffer;
}

char* entry_file_name(char* buffer, int32_t index, bool add_backslash) {
  const panel_entry* e = panel_at(index);
  if (!e) {
    buffer[0] = '\0';
    return buffer;
  }
  return entry_file_name(buffer, *e, add_backslash);
}
