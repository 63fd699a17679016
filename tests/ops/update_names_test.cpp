// The replaced-name set and the choice of archive entries by the panel, in both faces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_test_support.h"

namespace {

using update_test::UpdateTest;

TEST(ReplacedNames, HoldsExactlyWhatWasAddedInCapitals) {
  replaced_name_set set;
  EXPECT_TRUE(replaced_names_empty(set));
  for (const char* name : {"README.TXT", "sub\\a.txt", "SUB\\B.TXT"})
    ASSERT_EQ(replaced_names_add(set, name), 0);
  ASSERT_EQ(replaced_names_add(set, "readme.txt"), 0);  // the same name again is kept once
  EXPECT_EQ(set.count, 3u);
  struct row {
    const char* name;
    bool held;
  };
  const row rows[] = {
      {"README.TXT", true}, {"readme.txt", true}, {"SUB\\A.TXT", true}, {"sub\\b.txt", true},
      {"README.TX", false}, {"A.TXT", false},     {"SUB\\", false},     {"", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(replaced_names_holds(set, r.name), r.held);
  }
  replaced_names_clear(set);
  EXPECT_TRUE(replaced_names_empty(set));
  EXPECT_FALSE(replaced_names_holds(set, "README.TXT"));
}

TEST(ReplacedNames, KeyIsTheCrcOfTheNameInCapitals) {
  // The value the packing pass of older code compared: CRC-32 of the upper-case name.
  EXPECT_EQ(replaced_name_crc("sub\\a.txt"), update_test::crc_of("SUB\\A.TXT"));
}

TEST(ReplacedNames, NamesSharingACrcAreToldApart) {
  // Found by a birthday search over random 8-letter names with Python's zlib.crc32:
  // both are 0x5C2A7FAD.
  ASSERT_EQ(update_test::crc_of("UEJGTCUO.TXT"), update_test::crc_of("IIWUCOUP.TXT"));
  replaced_name_set set;
  ASSERT_EQ(replaced_names_add(set, "UEJGTCUO.TXT"), 0);
  EXPECT_TRUE(replaced_names_holds(set, "UEJGTCUO.TXT"));
  EXPECT_FALSE(replaced_names_holds(set, "IIWUCOUP.TXT"));  // a new file, still to be packed
  ASSERT_EQ(replaced_names_add(set, "IIWUCOUP.TXT"), 0);
  EXPECT_EQ(set.count, 2u);
  EXPECT_TRUE(replaced_names_holds(set, "IIWUCOUP.TXT"));
}

TEST(ReplacedNames, ManyNamesThroughGrowth) {
  replaced_name_set set;
  auto name = [](int i) { return "DIR" + std::to_string(i % 97) + "\\F" + std::to_string(i) + ".DAT"; };
  for (int i = 0; i < 50000; i += 2) ASSERT_EQ(replaced_names_add(set, name(i).c_str()), 0);
  EXPECT_EQ(set.count, 25000u);
  for (int i = 0; i < 50000; ++i) {
    if (replaced_names_holds(set, name(i).c_str()) != (i % 2 == 0)) FAIL() << name(i);
  }
}

TEST(ReplacedNames, AFullSetRefusesAndStaysAsItWas) {
  replaced_name_set set;
  set.limit = 2;
  EXPECT_EQ(replaced_names_add(set, "A"), 0);
  EXPECT_EQ(replaced_names_add(set, "B"), 0);
  EXPECT_EQ(replaced_names_add(set, "C"), -1);
  EXPECT_EQ(replaced_names_add(set, "a"), 0);  // already held: nothing to grow
  EXPECT_EQ(set.count, 2u);
  EXPECT_FALSE(replaced_names_holds(set, "C"));
  EXPECT_TRUE(replaced_names_holds(set, "B"));
}

// ---- entry_is_chosen.

class ChosenTest : public UpdateTest {};

TEST_F(ChosenTest, ShellFacePrefixesOfChosenEntries) {
  struct row {
    const char* what;
    std::vector<std::string> panel;
    std::vector<bool> marked;
    int cursor;
    const char* entry;
    bool chosen;
  };
  const row rows[] = {
      {"selected file, same name", {"A.TXT", "B.TXT"}, {true, false}, 0, "A.TXT", true},
      {"unselected file", {"A.TXT", "B.TXT"}, {true, false}, 0, "B.TXT", false},
      {"A.TX begins A.TXT", {"A.TX"}, {true}, 0, "A.TXT", true},
      {"name without extension begins longer names", {"A"}, {true}, 0, "AB.C", true},
      {"directory takes what is below it", {"SUB\\"}, {true}, 0, "SUB\\X\\Y.TXT", true},
      {"directory does not take a longer name", {"SUB\\"}, {true}, 0, "SUBX.TXT", false},
      {"a file takes a longer name it begins", {"A.TXT"}, {true}, 0, "A.TXT2", true},
      {"case is ignored", {"a.txt"}, {true}, 0, "A.TXT", true},
      {"nothing selected: the cursor entry", {"A.TXT", "B.TXT"}, {false, false}, 2, "B.TXT", true},
      {"nothing selected: not the others", {"A.TXT", "B.TXT"}, {false, false}, 2, "A.TXT", false},
      {"the cursor on the parent chooses nothing", {"A.TXT"}, {false}, 0, "..\\A.TXT", false},
      {"COMMENT is copied unless chosen", {"A.TXT"}, {true}, 0, "COMMENT", false},
      {"COMMENT chosen by a name that begins it", {"COMM"}, {true}, 0, "COMMENT", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fill_panel(r.panel, r.marked);
    panel.cursor_index = r.cursor;
    EXPECT_EQ(entry_is_chosen(r.entry, panel.last_index), r.chosen);
  }
}

TEST_F(ChosenTest, OnlyTheChosenFileOfThatVeryNameLosesItsMark) {
  fill_panel({"A.TX", "A.TXT", "SUB\\"}, {true, true, true});
  const uint32_t selected = panel.selected_count;
  EXPECT_TRUE(entry_is_chosen("A.TXT", panel.last_index));
  EXPECT_TRUE(entry_selected(panel.entries[1]));   // A.TX stays chosen: it is packed as a file of its own
  EXPECT_FALSE(entry_selected(panel.entries[2]));  // A.TXT is being replaced
  EXPECT_TRUE(entry_is_chosen("SUB\\A.TXT", panel.last_index));
  EXPECT_TRUE(entry_selected(panel.entries[3]));  // directories keep their marks
  EXPECT_EQ(panel.selected_count, selected);      // the counts stay: the packing pass goes by marks
}

TEST_F(ChosenTest, CommandLineFaceAlsoNeedsTheFileArgument) {
  settings.command_line_mode = 1;
  struct row {
    const char* dir;
    const char* name;
    const char* ext;
    const char* entry;
    bool chosen;
  };
  // The panel chooses everything; the file argument decides.
  const row rows[] = {
      {"", "*", "*", "A.TXT", true},
      {"", "*", "*", "SUB\\A.TXT", true},  // both masks wild: the directory part begins with D
      {"SUB\\", "*", "*", "SUB\\DEEP\\A.TXT", true},
      {"SUB\\", "*", "*", "OTHER\\A.TXT", false},
      {"", "*", "TXT", "A.TXT", true},
      {"", "*", "TXT", "SUB\\A.TXT", false},  // otherwise the directory part equals D
      {"", "*", "TXT", "A.DOC", false},
      {"", "*", "TX", "A.TXT", false},  // no "*" in the mask: lengths must agree
      {"DOCS\\", "*", "TXT", "DOCS\\A.TXT", true},
      {"DOCS\\", "*", "TXT", "DOCS\\SUB\\A.TXT", false},
      {"", "A?", "*", "AB.X", true},
      {"", "README", "", "README", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.entry + std::string(" against ") + r.dir + r.name + "." + r.ext);
    fill_panel({"A.TXT", "AB.X", "README", "SUB\\", "DOCS\\", "OTHER\\", "A.DOC"},
               {true, true, true, true, true, true, true});
    std::snprintf(file_spec.dir_filter, sizeof file_spec.dir_filter, "%s", r.dir);
    std::snprintf(file_spec.name_mask, sizeof file_spec.name_mask, "%s", r.name);
    std::snprintf(file_spec.ext_mask, sizeof file_spec.ext_mask, "%s", r.ext);
    EXPECT_EQ(entry_is_chosen(r.entry, panel.last_index), r.chosen);
  }
}

}  // namespace
