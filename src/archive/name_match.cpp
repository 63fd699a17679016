// Wildcard comparison of name parts, and of stored entry names with a file argument.
#include "archive/name_match.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool equal_in_capitals(const std::string& a, const char* b, size_t b_length) {
  if (a.size() != b_length) return false;
  for (size_t i = 0; i < b_length; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace

bool mask_part_matches(const char* mask, const char* name) {
  const size_t m = std::strlen(mask), n = std::strlen(name);
  if (!std::strchr(mask, '*') && m != n) return false;
  for (size_t i = 0; i < std::min(m, n); ++i) {
    const char c = mask[i];
    if (c == '*' || c == '?' || c == '!') continue;
    if (upper(c) != upper(name[i])) return false;
  }
  return true;
}

bool stored_name_matches(const char* stored, const char* dir_filter, const char* name_mask,
                         const char* ext_mask) {
  const char* slash = std::strrchr(stored, '\\');
  const char* file = slash ? slash + 1 : stored;
  const size_t dir_length = static_cast<size_t>(file - stored);
  const char* dot = std::strrchr(file, '.');
  const std::string name = dot ? std::string(file, static_cast<size_t>(dot - file)) : file;
  const std::string ext = dot ? dot + 1 : "";
  if (!mask_part_matches(name_mask, name.c_str()) || !mask_part_matches(ext_mask, ext.c_str()))
    return false;
  const std::string filter = dir_filter ? dir_filter : "";
  if (equal_in_capitals(filter, stored, dir_length)) return true;
  const bool both_wild = name_mask[0] == '*' && ext_mask[0] == '*';
  return both_wild && dir_length >= filter.size() &&
         equal_in_capitals(filter, stored, filter.size());
}
