// Wildcard comparison of name parts, and of stored entry names with a file argument.
#include "archive/name_match.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool equal_in_capitals(const char* a, size_t a_length, const char* b, size_t b_length) {
  if (a_length != b_length) return false;
  for (size_t i = 0; i < b_length; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The name part is the first `n` characters of `name` (a stored name is compared in
// place, without copies of its parts: this runs for every entry).
bool part_matches(const char* mask, const char* name, size_t n) {
  const size_t m = std::strlen(mask);
  if (!std::strchr(mask, '*') && m != n) return false;
  for (size_t i = 0; i < std::min(m, n); ++i) {
    const char c = mask[i];
    if (c == '*' || c == '?' || c == '!') continue;
    if (upper(c) != upper(name[i])) return false;
  }
  return true;
}

}  // namespace

bool mask_part_matches(const char* mask, const char* name) { return part_matches(mask, name, std::strlen(name)); }

bool stored_name_matches(const char* stored, const char* dir_filter, const char* name_mask,
                         const char* ext_mask) {
  const char* slash = std::strrchr(stored, '\\');
  const char* file = slash ? slash + 1 : stored;
  const size_t dir_length = static_cast<size_t>(file - stored);
  const char* dot = std::strrchr(file, '.');
  const size_t name_length = dot ? static_cast<size_t>(dot - file) : std::strlen(file);
  const char* ext = dot ? dot + 1 : "";
  if (!part_matches(name_mask, file, name_length) || !mask_part_matches(ext_mask, ext)) return false;
  const char* filter = dir_filter ? dir_filter : "";
  const size_t filter_length = std::strlen(filter);
  if (equal_in_capitals(filter, filter_length, stored, dir_length)) return true;
  const bool both_wild = name_mask[0] == '*' && ext_mask[0] == '*';
  return both_wild && dir_length >= filter_length && equal_in_capitals(filter, filter_length, stored, filter_length);
}
