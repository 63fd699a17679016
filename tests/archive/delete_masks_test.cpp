// Tests of the wildcard rule shared with the list's group selection, and of stored
// names against the command line's directory and masks.
#include <gtest/gtest.h>

#include "archive/name_match.h"

namespace {

TEST(MaskPart, WildcardRule) {
  struct row {
    const char* mask;
    const char* name;
    bool matches;
  };
  const row rows[] = {
      {"*", "", true},          {"*", "ANYTHING", true},   {"", "", true},
      {"", "A", false},         {"TXT", "TXT", true},      {"txt", "TXT", true},
      {"TXT", "TX", false},     {"TX", "TXT", false},      {"?", "A", true},
      {"?", "AB", false},       {"!B", "AB", true},        {"A*", "ABC", true},
      {"A*", "BBC", false},     {"AB*", "A", true},        // only min(lengths) compared
      {"*X", "AB", false},      {"R?PORT", "REPORT", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.mask) + " vs " + r.name);
    EXPECT_EQ(mask_part_matches(r.mask, r.name), r.matches);
  }
}

TEST(StoredNameMasks, DirectoryAndMasks) {
  struct row {
    const char* stored;
    const char* dir;
    const char* name;
    const char* ext;
    bool matches;
  };
  const row rows[] = {
      {"A.TXT", "", "*", "TXT", true},
      {"DOCS\\A.TXT", "", "*", "TXT", false},        // *.TXT: the top level only
      {"DOCS\\A.TXT", "", "*", "*", true},           // *.*: everything
      {"DOCS\\A.TXT", "DOCS\\", "*", "*", true},
      {"DOCS\\SUB\\A.TXT", "DOCS\\", "*", "*", true},  // subdirectories too
      {"DOCS\\SUB\\A.TXT", "DOCS\\", "*", "TXT", false},
      {"DOCSX\\A.TXT", "DOCS\\", "*", "*", false},
      {"docs\\a.txt", "DOCS\\", "A", "TXT", true},     // capitals throughout
      {"README", "", "README", "", true},
      {"README", "", "README", "*", true},
      {"A.B.C", "", "A.B", "C", true},                 // extension after the last dot
      {"DOCS\\", "DOCS\\", "*", "*", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.stored) + " vs " + r.dir + r.name + "." + r.ext);
    EXPECT_EQ(stored_name_matches(r.stored, r.dir, r.name, r.ext), r.matches);
  }
}

}  // namespace
