// Tests of the shell's list: row formats and colours, sorting, loading both views, the
// scroll bar, cursor movement, jumps, selection and the quick search.
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/format.h"
#include "shell_fixture.h"

using namespace shell_test;

namespace {

// A DOS date packs the year since 1980 from bit 9, the month from bit 5 and the day in the low
// five bits: 23 << 9 | 32 | 1 = 11809. Day and month are both 1, so the expected "01-01-03" holds
// whichever of them comes first.
constexpr uint16_t date_2003_01_01 = ((2003 - 1980) << 9) | (1 << 5) | 1;
// A DOS time keeps seconds halved in its low five bits, so 28 gives the 56 of "12-34-56"; an odd
// second could not be expressed.
constexpr uint16_t time_12_34_56 = (12 << 11) | (34 << 5) | 28;

class PanelsTest : public ::testing::Test {
 protected:
  // Runs once before each test, not before each case of a table. A loop that needs a fresh panel
  // per case has to refill or reset it itself.
  void SetUp() override { reset_everything(); }
};

// ---- Row formats and colours.

struct row_case {
  const char* what;
  const char* name;
  uint8_t kind;
  uint32_t size;
  // Whole percent, signed because one case passes -3. The decimal digit is kept apart in the next
  // field, so 45 and 5 mean 45.5.
  int8_t ratio;
  uint8_t tenths;
  // 0 to 3: 1 shows "◄" before the packed size, 2 shows "►", 3 shows both.
  uint8_t split;
  int view;
  bool encrypted;
  // Both views fill 41 columns: 13 + 9 + 8 + 8 in the file view and 13 + 9 + 11 + 5 in the archive
  // view, plus three separators each.
  const char* expected;  // UTF-8 of the 41 columns 25..65
};

TEST_F(PanelsTest, RowFormatsOfBothViews) {
  // Where a size has too many digits for its nine columns it is shown in K: 4000000000 / 1024 =
  // 3906250. Packed sizes come from size and ratio, as 45.5% of 2000000 = 910000.
  const row_case cases[] = {
      {"file in the file view", "ALPHA.TXT", kind_file, 1234, 0, 0, 0, file_view, false,
       "alpha     txt│     1234│01-01-03│12-34-56"},
      {"file without extension", "README", kind_file, 0, 0, 0, 0, file_view, false,
       "readme       │        0│01-01-03│12-34-56"},
      {"ten-digit size keeps the columns", "BIG.DAT", kind_file, 4000000000u, 0, 0, 0,
       file_view, false, "big       dat│ 3906250K│01-01-03│12-34-56"},
      {"directory in the file view", "SUB", kind_directory, 0, 0, 0, 0, file_view, false,
       "SUB          │►SUB─DIR◄│01-01-03│12-34-56"},
      {"directory with extension", "SUB.DIR", kind_directory, 0, 0, 0, 0, file_view, false,
       "SUB       DIR│►SUB─DIR◄│01-01-03│12-34-56"},
      {"parent in the file view", "..", kind_directory, 0, 0, 0, 0, file_view, false,
       "..           │►UP──DIR◄│01-01-03│12-34-56"},
      {"archive file, ratio 45.5 of 2,000,000", "REPORT.DOC", kind_file, 2000000, 45, 5, 0,
       archive_view, false, "report    doc│  2000000│     910000│ 45.5"},
      {"small archive file", "A.C", kind_file, 1000, 39, 9, 0, archive_view, false,
       "a         c  │     1000│        399│ 39.9"},
      {"stored, encrypted, split both ways", "A", kind_file, 500, 100, 0, 3, archive_view, true,
       "a        *   │      500│◄►      500│100.0"},
      {"split state 1", "B.X", kind_file, 10, 50, 0, 1, archive_view, false,
       "b         x  │       10│◄         5│ 50.0"},
      {"split state 2", "B.X", kind_file, 10, 50, 0, 2, archive_view, false,
       "b         x  │       10│►         5│ 50.0"},
      {"negative ratio counts as stored", "N", kind_file, 700, -3, 2, 0, archive_view, false,
       "n            │      700│        700│100.0"},
      {"archive directory", "DOCS", kind_directory, 0, 0, 0, 0, archive_view, false,
       "DOCS         │►SUB─DIR◄│           │     "},
      {"archive top-level parent", "<RETURN>", kind_directory, 0, 0, 0, 0, archive_view, false,
       "<RETURN>     │►UP──DIR◄│           │     "},
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.what);
    panel_entry e = entry(c.name, c.kind, c.size);
    e.date = date_2003_01_01;
    e.time = time_12_34_56;
    e.ratio = c.ratio;
    e.ratio_tenths = c.tenths;
    set_entry_split(e, c.split);
    char out[row_text_width + 1];
    format_row(e, c.view, c.encrypted, out);
    // The length is taken on the CP437 bytes, one per column. After conversion to UTF-8 each "│"
    // takes three bytes, so strlen would no longer count columns.
    EXPECT_EQ(std::strlen(out), 41u);
    EXPECT_EQ(cp437_to_utf8(out), c.expected);
  }
}

TEST_F(PanelsTest, PackedSizeStaysWithinSize) {
  // Multiplying first would overflow 32 bits for the largest size: 4294967295 * 999. Dividing
  // first gives 4294967 * 999 = 4290672033, which fits. Small sizes need the other order, since 10
  // / 1000 would already be 0 although 50% of 10 is 5.
  struct { uint32_t size; int8_t ratio; uint8_t tenths; uint32_t packed; } cases[] = {
      {2000000, 45, 5, 910000},  // large sizes are divided by 1000 first
      {1000, 39, 9, 399},
      {1000, 100, 0, 1000},
      {1000, 120, 3, 1000},      // stored larger than itself: never above the size
      {4294967295u, 99, 9, 4294967u * 999},
      {0, 50, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    panel_entry e;
    e.size = c.size;
    e.ratio = c.ratio;
    e.ratio_tenths = c.tenths;
    EXPECT_EQ(packed_size_of(e), c.packed);
  }
}

TEST_F(PanelsTest, RowColours) {
  // Being selected wins over being split, with or without the cursor. Under the cursor a split
  // entry keeps its own colour, but a directory looks like a file: both are 0x9E, the value other
  // tests use to find the cursor row. A selected entry under the cursor is 0x93 instead, so that
  // check fits only unselected, unsplit entries.
  struct { const char* what; uint8_t kind; bool selected; uint8_t split; bool cursor; uint8_t attr; } cases[] = {
      {"file", kind_file, false, 0, false, 0x8F},
      {"directory", kind_directory, false, 0, false, 0x8B},
      {"split archive entry", kind_file, false, 2, false, 0x8A},
      {"selected file", kind_file, true, 0, false, 0x8E},
      {"selected split entry", kind_file, true, 1, false, 0x8E},
      {"cursor on selected", kind_file, true, 0, true, 0x93},
      {"cursor on split", kind_file, false, 3, true, 0x9A},
      {"cursor on file", kind_file, false, 0, true, 0x9E},
      {"cursor on directory", kind_directory, false, 0, true, 0x9E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    panel_entry e = entry("X", c.kind);
    set_entry_selected(e, c.selected);
    set_entry_split(e, c.split);
    EXPECT_EQ(row_attr(e, c.cursor), c.attr);
  }
}

// ---- Sorting.

std::vector<std::string> names() {
  std::vector<std::string> out;
  char buffer[entry_file_name_size];
  // The buffer is used again for each entry, so the name has to be copied into a std::string
  // before the next turn overwrites it.
  for (int32_t i = 0; i < panel_count(); ++i) out.push_back(entry_file_name(buffer, i, false));
  return out;
}

TEST_F(PanelsTest, SortPutsDirectoriesFirstThenNameThenExtension) {
  panel_clear();
  // A hex escape takes in as many hex digits as follow it. "\x82T" and "\x82." end where intended
  // because "T" and "." are not hex digits; a letter from A to F there would become part of the
  // escape.
  for (const panel_entry& e : {entry("ZED.TXT", kind_file), entry("SUB", kind_directory),
                               entry("A.Z", kind_file), entry("A.B", kind_file),
                               entry("..", kind_directory), entry("\x82T\x82.TXT", kind_file),
                               entry("AB", kind_file), entry("_X", kind_directory)})
    panel_append(e);
  // The name is compared before the extension, which puts A.Z ahead of AB. "_X" follows "SUB"
  // because "_" is 0x5F and "S" is 0x53.
  sort_entries(0);
  // ".." sorts before letters; "\x82" (é) as an unsigned byte after every ASCII name.
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "SUB", "_X", "A.B", "A.Z", "AB", "ZED.TXT",
                                               "\x82T\x82.TXT"}));
}

TEST_F(PanelsTest, ArchiveSortKeepsTheParentFirst) {
  panel_clear();
  for (const panel_entry& e : {entry("<RETURN>", kind_directory), entry("B", kind_file),
                               entry("A", kind_directory), entry("A", kind_file)})
    panel_append(e);
  sort_entries(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"<RETURN>", "A", "A", "B"}));
  // The names alone cannot tell the two "A" entries apart, so this checks that the directory is
  // the first of them.
  EXPECT_TRUE(entry_is_directory(panel.entries[1]));
}

// ---- Loading the file view.

TEST_F(PanelsTest, FileViewOfADirectory) {
  temp_dir dir;
  dir.dir("sub");
  dir.file("beta.c", 200);
  dir.file("ALPHA.TXT", 100);
  dir.file("readme", 0);
  enter(dir);
  show_panel(0, true);
  // Host names in lower case come back in upper case. Index 0 stands on row 3, so entry i is on
  // row 3 + i while the page starts at the top; the row checks below rely on that.
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "SUB", "ALPHA.TXT", "BETA.C", "README"}));
  EXPECT_EQ(panel.last_index, 4);
  EXPECT_EQ(panel.view, file_view);
  EXPECT_STREQ(panel.current_dir, dir.dos().c_str());
  // The cursor row, then plain rows in their colours.
  EXPECT_EQ(cells(25, 48, 3), "..           │►UP──DIR◄│");
  EXPECT_EQ(screen_attr(25, 3), 0x9E);
  // Columns 25..48 end after the size column, which leaves the date and time of a directory out of
  // the comparison.
  EXPECT_EQ(cells(25, 48, 4), "SUB          │►SUB─DIR◄│");
  EXPECT_EQ(screen_attr(25, 4), 0x8B);
  EXPECT_EQ(cells(25, 65, 5), "alpha     txt│      100│01-01-03│12-34-56");
  EXPECT_EQ(screen_attr(25, 5), 0x8F);
  // Rows below the last entry show the column lines only.
  EXPECT_EQ(cells(25, 65, 8), "             │         │        │        ");
  EXPECT_EQ(cells(25, 65, 20), "             │         │        │        ");
}

TEST_F(PanelsTest, RootDirectoryHasNoParent) {
  temp_dir dir;
  enter(dir);
  ASSERT_EQ(dos_chdir("C:\\"), 0);
  load_list("C:\\");
  // Without at least one entry the loop below would pass without having compared anything.
  ASSERT_GE(panel.last_index, 0);
  for (const panel_entry& e : panel.entries) EXPECT_STRNE(e.name, "..");
}

// With no entries even index 0 is out of range, so each of these calls has to notice the empty
// list before it touches an entry, and leave cursor and counters at 0.
TEST_F(PanelsTest, EmptyListDoesNothing) {
  panel_clear();
  panel.view = file_view;
  draw_page(0);
  highlight_cursor();
  move_down();
  move_up();
  page_down();
  page_up();
  go_first();
  go_last();
  invert_selection();
  EXPECT_FALSE(jump_to_name("A", false));
  EXPECT_FALSE(select_matching("*.*", true));
  EXPECT_EQ(panel.cursor_index, 0);
  EXPECT_EQ(panel.selected_count, 0u);
  EXPECT_EQ(cells(66, 68, 3), " │ ");
}

// ---- Loading the archive view.

// Writes an archive of entries with the given stored names; packed bytes are filler.
struct archive_entry_spec {
  // Only the pointer is held, so the caller's string has to outlive the write_archive call.
  const char* name;
  uint32_t size;
  uint32_t packed;
};
// Lays out a 12-byte archive header, then for each entry a 20-byte header, the name without a
// terminator, and the packed bytes. The tests only list such an archive and do not unpack it, so
// zeros will do as packed data.
void write_archive(const std::string& host, const std::vector<archive_entry_spec>& entries,
                   bool commented = false, bool enciphered = false) {
  std::FILE* f = std::fopen(host.c_str(), "wb");
  archive_header h;
  h.commented = commented;
  h.enciphered = enciphered;
  // The flags are set before sealing, and sealing comes before the conversion to bytes, so that
  // the bytes written are those of the finished header.
  seal_header(h);
  // Sized for the larger of the two headers: the archive header uses 12 of these bytes, an entry
  // header all 20.
  uint8_t bytes[20];
  header_to_bytes(h, bytes);
  std::fwrite(bytes, 1, 12, f);
  for (const auto& file_arg : entries) {
    entry_header e;
    e.name_length = static_cast<uint8_t>(std::strlen(file_arg.name));
    e.date = date_2003_01_01;
    e.unpacked_size = file_arg.size;
    // The length spans header, name and packed data: README with 2000 packed bytes gives 20 + 6 +
    // 2000 = 2026. It has to agree with what is written below, byte for byte.
    e.entry_length = 20 + e.name_length + file_arg.packed;
    seal_entry(e);
    entry_to_bytes(e, bytes);
    std::fwrite(bytes, 1, 20, f);
    std::fwrite(file_arg.name, 1, e.name_length, f);
    for (uint32_t i = 0; i < file_arg.packed; ++i) std::fputc(0, f);
  }
  std::fclose(f);
}

TEST_F(PanelsTest, ArchiveViewLevels) {
  temp_dir dir;
  // The archive is marked as commented, and its first entry, COMMENT, is expected to stay out of
  // the list. The stored names hold whole paths, from which the levels have to be worked out.
  write_archive(dir.path("T.TAQ"), {{"COMMENT", 5, 5},
                                    {"DATA\\B.TXT", 1000, 399},
                                    {"README", 2000, 2000},
                                    {"DATA\\A.TXT", 10, 5},
                                    {"DATA\\SUB\\C", 10, 5}},
                true);
  enter(dir);
  ASSERT_EQ(open_archive("T.TAQ"), 1);
  // An empty path means the top level. Three stored files lie under DATA, yet it is listed once.
  panel.archive_path[0] = '\0';
  show_panel(1, true);
  EXPECT_EQ(names(), (std::vector<std::string>{"<RETURN>", "DATA", "README"}));
  EXPECT_EQ(cells(25, 48, 3), "<RETURN>     │►UP──DIR◄│");
  EXPECT_EQ(cells(25, 65, 5), "readme       │     2000│       2000│100.0");
  EXPECT_EQ(cells(50, 55, 1), "Packed");
  EXPECT_EQ(cells(60, 64, 1), "Ratio");

  // A path below the top level ends in a backslash. There the parent is called ".." instead of
  // "<RETURN>", and SUB appears only because of the stored name DATA\SUB\C.
  std::strcpy(panel.archive_path, "DATA\\");
  show_panel(1, false);
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "SUB", "A.TXT", "B.TXT"}));
  EXPECT_EQ(cells(25, 65, 6), "b         txt│     1000│        399│ 39.9");
}

TEST_F(PanelsTest, LongArchiveClosesThePleaseWaitBox) {
  temp_dir dir;
  std::vector<std::string> stored;
  // Starting at 1000 gives every name four digits, so sorting by name keeps them in numeric order,
  // F1000 to F1319.
  for (int i = 0; i < 320; ++i) stored.push_back("F" + std::to_string(1000 + i));
  std::vector<archive_entry_spec> entries;
  // The pointers are taken only once the vector of strings is complete. Taking them while it still
  // grows could leave them dangling, as a reallocation moves the strings.
  for (const std::string& name : stored) entries.push_back({name.c_str(), 10, 5});
  write_archive(dir.path("BIG.TAQ"), entries);
  enter(dir);
  ASSERT_EQ(open_archive("BIG.TAQ"), 1);
  show_panel(1, true);
  // 320 stored files plus "<RETURN>" make 321 entries, the last at index 320.
  EXPECT_EQ(panel.last_index, 320);
  EXPECT_FALSE(box_slot_used(wait_box_slot));
  // Row 8 is index 5; with "<RETURN>" at index 0 and F1000 at 1, that is F1004.
  EXPECT_EQ(cells(25, 29, 8), "f1004");  // the list shows again where the box stood
}

TEST_F(PanelsTest, BackFromTheArchiveViewRedrawsTheFileFrame) {
  temp_dir dir;
  dir.file("A.TXT", 5);
  enter(dir);
  show_panel(0, true);
  // Puts the archive frame on the screen by hand, so that show_panel below has to notice the
  // change of view and redraw the frame although its second argument is false.
  panel.view = archive_view;
  draw_screen(true);
  ASSERT_EQ(cells(50, 55, 1), "Packed");
  show_panel(0, false);
  EXPECT_EQ(panel.view, file_view);
  EXPECT_EQ(cells(50, 55, 1), " Date ");
  // Column 57 divides date from time in the file view, column 60 packed size from ratio in the
  // archive view. A junction at 57 and a plain line at 60 show that the whole frame was changed.
  EXPECT_EQ(cells(57, 57, 2), "┬");
  EXPECT_EQ(cells(60, 60, 2), "─");
  EXPECT_EQ(cells(25, 37, 4), "a         txt");
}

// ---- Scroll bar.

TEST_F(PanelsTest, ScrollBarWithOneEntryIsAPlainLine) {
  // A single entry has last index 0, which the thumb's position could not be divided by, and there
  // is nothing to scroll.
  fill_list(1);
  draw_page(0);
  highlight_cursor();
  for (int y = 3; y <= 20; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(cells(66, 68, y), " │ ");
    EXPECT_EQ(screen_attr(67, y), 0x8F);
  }
  page_down();
  EXPECT_EQ(panel.cursor_index, 0);
}

TEST_F(PanelsTest, ScrollBarThumbFollowsTheCursor) {
  // The thumb stands on row 3 + offset, with offset = cursor * 16 / last index. The arrows hold
  // rows 3 and 20, which is why offset 0 must be raised: cursor 1 also gives 16 / 39 = 0. The last
  // entry gives 16, row 19, just above the lower arrow.
  struct { int32_t cursor; int thumb_row; } cases[] = {
      {0, 4},    // offset 0 is raised to 1
      {1, 4},
      {20, 11},  // 20 * 16 / 39 = 8
      {39, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor);
    fill_list(40);
    panel.cursor_index = c.cursor;
    draw_scroll_bar();
    EXPECT_EQ(thumb_offset, c.thumb_row - 3);
    EXPECT_EQ(cells(66, 68, 3), "▒↑▒");
    EXPECT_EQ(cells(66, 68, 20), "▒↓▒");
    EXPECT_EQ(screen_attr(67, 3), 0x8E);
    EXPECT_EQ(screen_attr(66, 3), 0x87);
    EXPECT_EQ(cells(66, 68, c.thumb_row), "TAQ");
    EXPECT_EQ(screen_attr(66, c.thumb_row), 0x8D);
    // A thumb left behind on the row of an earlier case would show up here.
    for (int y = 4; y <= 19; ++y)
      if (y != c.thumb_row) {
        EXPECT_EQ(cells(66, 68, y), "▒▒▒") << "row " << y;
      }
  }
}

// ---- Cursor movement.

struct cursor_state {
  int32_t index;
  int row;
  int32_t top;
};
// Checks the three position fields against each other and against the screen. It suits unselected
// files only: directories are shown in upper case, and a selected cursor row is not 0x9E.
void expect_cursor(cursor_state want) {
  EXPECT_EQ(panel.cursor_index, want.index);
  EXPECT_EQ(panel.cursor_row, want.row);
  EXPECT_EQ(panel.top_index, want.top);
  EXPECT_EQ(panel.cursor_index, panel.top_index + panel.cursor_row - 3);
  // The screen agrees: the cursor row is highlighted and shows its entry.
  char name[entry_file_name_size];
  entry_file_name(name, want.index, false);
  EXPECT_EQ(screen_attr(25, want.row), 0x9E);
  // Takes exactly four characters, so the entry's name must have at least four.
  std::string shown(name, 4);
  // tolower is undefined for negative values other than EOF, and a CP437 letter above 0x7F is
  // negative where char is signed.
  for (char& ch : shown) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(cells(25, 28, want.row), shown);
  for (int y = 3; y <= 20; ++y)
    if (y != want.row) {
      EXPECT_NE(screen_attr(25, y), 0x9E) << "row " << y;
    }
}

TEST_F(PanelsTest, MovementAtTheEndsAndAcrossPages) {
  struct step {
    const char* what;
    void (*move)();
    cursor_state after;
  };
  // Each step starts where the one before it ended, so their order matters. A page is 17 entries,
  // one less than the 18 rows shown: 1 + 17 = 18. From 36 the move is cut to the last entry, 39,
  // and the top becomes 39 - 17 = 22. Going up from 22 to 5 would need a negative top, so top
  // stays 0 and the row becomes 8.
  const step steps[] = {
      {"up at the first entry", move_up, {0, 3, 0}},
      {"page up at the first entry", page_up, {0, 3, 0}},
      {"down", move_down, {1, 4, 0}},
      {"page down", page_down, {18, 20, 1}},
      {"down scrolls the page", move_down, {19, 20, 2}},
      {"page down", page_down, {36, 20, 19}},
      {"page down stops at the last", page_down, {39, 20, 22}},
      {"down at the last entry", move_down, {39, 20, 22}},
      {"page down at the last entry", page_down, {39, 20, 22}},
      {"page up from 39", page_up, {22, 20, 5}},
      {"up", move_up, {21, 19, 5}},
      {"home", go_first, {0, 3, 0}},
      {"end", go_last, {39, 20, 22}},
      {"page up", page_up, {22, 20, 5}},
      {"page up", page_up, {5, 8, 0}},
      {"page up to the top", page_up, {0, 3, 0}},
  };
  fill_list(40);
  draw_page(0);
  highlight_cursor();
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    s.move();
    expect_cursor(s.after);
  }
}

TEST_F(PanelsTest, UpAtTheTopRowScrollsBack) {
  fill_list(40);
  draw_page(0);
  // Seventeen moves reach the bottom row; the eighteenth scrolls the page by one.
  for (int i = 0; i < 18; ++i) move_down();
  expect_cursor({18, 20, 1});
  EXPECT_EQ(cells(25, 28, 3), "f001");
  // Seventeen moves climb from row 20 to row 3 without scrolling, so the next one is the first
  // that has to bring back an earlier entry.
  for (int i = 0; i < 17; ++i) move_up();
  expect_cursor({1, 3, 1});
  move_up();
  expect_cursor({0, 3, 0});
  EXPECT_EQ(cells(25, 28, 3), "f000");
}

TEST_F(PanelsTest, PageDownOnAShortListKeepsTheCursor) {
  fill_list(10);
  draw_page(0);
  page_down();
  // The cursor goes to the last entry, 9, on row 3 + 9 = 12. A list shorter than the page keeps
  // its top at 0.
  expect_cursor({9, 12, 0});
  page_up();
  expect_cursor({0, 3, 0});
}

TEST_F(PanelsTest, JumpToName) {
  fill_list(40);
  draw_page(0);
  // The text is matched as the beginning of a name, so "f03" stops at F030. Up to index 17 the
  // page starts at 0; beyond that the entry lands on the bottom row, as 30 does with top 30 - 17 =
  // 13. A miss leaves the cursor where the case before it put it.
  struct { const char* text; bool found; cursor_state after; } cases[] = {
      {"f03", true, {30, 20, 13}},
      {"F005.t", true, {5, 8, 0}},
      {"F039.TXT", true, {39, 20, 22}},
      {"Q", false, {39, 20, 22}},
      {"F017", true, {17, 20, 0}},
      {"F018", true, {18, 20, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(jump_to_name(c.text, false), c.found);
    expect_cursor(c.after);
    if (c.found) {
      EXPECT_EQ(panel.last_found, c.after.index);
    }
  }
  // Quietly finding the same entry again redraws nothing.
  put_cell(25, 20, 0x07, 'Z');
  // The planted "Z" is on the cursor's own row, so any redraw of that row would replace it with
  // the "f" of the name.
  EXPECT_TRUE(jump_to_name("F018", true));
  EXPECT_EQ(cells(25, 25, 20), "Z");
}

TEST_F(PanelsTest, EndReachesTheLastEntryEvenWhenAnEarlierNameBeginsTheSame) {
  panel_clear();
  panel.view = file_view;
  // The entries stay unsorted on purpose of the check: a search for names beginning with "README"
  // would stop at READMEX, index 0, and not reach the last entry.
  panel_append(entry("READMEX", kind_directory));
  panel_append(entry("ALPHA", kind_file));
  panel_append(entry("README", kind_file));
  draw_page(0);
  highlight_cursor();
  go_last();
  EXPECT_EQ(panel.cursor_index, 2);
  EXPECT_EQ(panel.cursor_row, 5);
  EXPECT_EQ(screen_attr(25, 5), 0x9E);
  // The row the cursor left has its directory colour back.
  EXPECT_EQ(screen_attr(25, 3), 0x8B);
}

// ---- Selection.

TEST_F(PanelsTest, NamePartWildcardRule) {
  // With "*" in the pattern, as many characters are compared as the shorter of the two has: "AB*"
  // against "A" compares only the "A". In "R*ME" the "*" takes the "E" of README, and then "M"
  // meets "A" and fails.
  struct { const char* pattern; const char* name; bool match; } cases[] = {
      {"*", "ANYTHING", true},
      {"*", "", true},
      {"", "", true},
      {"", "A", false},
      {"ABC", "abc", true},     // without regard to case
      {"AB", "ABC", false},     // no "*": the lengths must agree
      {"TXT", "TX", false},
      {"A?C", "ABC", true},
      {"A!C", "AXC", true},
      {"???", "AB", false},
      {"A*", "ABC", true},
      {"A*", "BC", false},
      {"*B", "AC", false},      // "*" stands for one character only
      {"*B", "AB", true},
      {"AB*", "A", true},       // with "*" only the first min(lengths) count
      {"A*", "ABCDEFGH", true},
      {"R*ME", "README", false},
      {"R*ME", "RXMEXX", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(name_part_matches(c.pattern, c.name), c.match);
  }
}

// Index 1 is DATA on row 4, then A.TXT, B.C and DATA.TXT on rows 5 to 7. A.TXT and B.C together
// have as many bytes as DATA.TXT alone, so the byte total needs the item count beside it to tell
// them apart.
void fill_mixed_list(int view = file_view) {
  panel_clear();
  panel.view = view;
  panel_append(entry(view == archive_view ? "<RETURN>" : "..", kind_directory));
  panel_append(entry("DATA", kind_directory));
  panel_append(entry("A.TXT", kind_file, 100));
  panel_append(entry("B.C", kind_file, 200));
  panel_append(entry("DATA.TXT", kind_file, 300));
  draw_page(0);
  highlight_cursor();
}

TEST_F(PanelsTest, SelectMatchingPatterns) {
  // Name and extension are matched separately. "DATA" has no extension and so leaves DATA.TXT out,
  // ".TXT" asks for an empty name, and "*.*" also takes DATA because "*" matches an empty
  // extension. A directory counts as an item of 0 bytes.
  struct { const char* pattern; bool matched; uint32_t count; uint32_t bytes; const char* selected; } cases[] = {
      {"*.TXT", true, 2, 400, "A.TXT DATA.TXT"},
      {"*.*", true, 4, 600, "DATA A.TXT B.C DATA.TXT"},
      {"DATA", true, 1, 0, "DATA"},
      {".TXT", false, 0, 0, ""},
      {"b.c", true, 1, 200, "B.C"},
      {"?.*", true, 2, 300, "A.TXT B.C"},
      {"Q*.*", false, 0, 0, ""},
      {"..", false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    fill_mixed_list();
    // Starts the totals from zero, so that the selection made by the previous case does not add to
    // this one.
    panel.selected_count = 0;
    panel.selected_bytes = 0;
    EXPECT_EQ(select_matching(c.pattern, true), c.matched);
    EXPECT_EQ(panel.selected_count, c.count);
    EXPECT_EQ(panel.selected_bytes, c.bytes);
    std::string selected;
    char name[entry_file_name_size];
    for (int32_t i = 0; i <= panel.last_index; ++i)
      if (entry_selected(panel.entries[i]))
        selected += (selected.empty() ? "" : " ") + std::string(entry_file_name(name, i, false));
    EXPECT_EQ(selected, c.selected);
    char totals[64];
    std::snprintf(totals, sizeof totals, "%3u item(s), total %9u bytes", c.count, c.bytes);
    EXPECT_EQ(cells(1, 34, 22), totals);
    EXPECT_EQ(screen_attr(1, 22), 0x8E);
  }
}

TEST_F(PanelsTest, SelectMatchingRedrawsChangedRowsAndDeselects) {
  fill_mixed_list();
  EXPECT_TRUE(select_matching("*.TXT", true));
  EXPECT_EQ(screen_attr(25, 5), 0x8E);   // A.TXT selected
  EXPECT_EQ(screen_attr(25, 6), 0x8F);   // B.C untouched
  EXPECT_EQ(screen_attr(25, 3), 0x9E);   // the cursor row stays highlighted
  EXPECT_EQ(panel.cursor_index, 0);
  EXPECT_TRUE(select_matching("A.*", false));
  EXPECT_EQ(panel.selected_count, 1u);
  // 400 bytes less the 100 of A.TXT; DATA.TXT stays selected.
  EXPECT_EQ(panel.selected_bytes, 300u);
  EXPECT_EQ(screen_attr(25, 5), 0x8F);
  // Selecting what is already selected changes no counter.
  EXPECT_TRUE(select_matching("*.*", true));
  EXPECT_TRUE(select_matching("*.*", true));
  EXPECT_EQ(panel.selected_count, 4u);
  EXPECT_EQ(panel.selected_bytes, 600u);
}

TEST_F(PanelsTest, ParentEntriesAreNeverSelected) {
  // The parent is called ".." in one view and "<RETURN>" in the other, so both names have to be
  // recognised by toggling, by patterns and by inverting.
  for (int view : {file_view, archive_view}) {
    SCOPED_TRACE(view);
    fill_mixed_list(view);
    toggle_select(0);
    EXPECT_EQ(panel.selected_count, 0u);
    EXPECT_FALSE(entry_selected(panel.entries[0]));
    select_matching("*.*", true);
    EXPECT_FALSE(entry_selected(panel.entries[0]));
    invert_selection();
    EXPECT_FALSE(entry_selected(panel.entries[0]));
  }
}

TEST_F(PanelsTest, ToggleAndInvertKeepTheCounters) {
  fill_mixed_list();
  // Index and row are set together to keep index = top + row - 3; changing only one would make the
  // redraw hit another entry's row.
  panel.cursor_index = 2;
  panel.cursor_row = 5;
  toggle_select(2);
  EXPECT_EQ(panel.selected_count, 1u);
  EXPECT_EQ(panel.selected_bytes, 100u);
  EXPECT_EQ(screen_attr(25, 5), 0x93);
  EXPECT_EQ(cells(1, 34, 22), "  1 item(s), total       100 bytes");
  invert_selection();  // DATA, B.C and DATA.TXT on; A.TXT off
  EXPECT_EQ(panel.selected_count, 3u);
  // DATA adds 0, B.C 200 and DATA.TXT 300.
  EXPECT_EQ(panel.selected_bytes, 500u);
  EXPECT_EQ(panel.cursor_index, 2);
  EXPECT_EQ(screen_attr(25, 5), 0x9E);
  EXPECT_EQ(screen_attr(25, 4), 0x8E);
  invert_selection();
  EXPECT_EQ(panel.selected_count, 1u);
  EXPECT_EQ(panel.selected_bytes, 100u);
  toggle_select(2);
  EXPECT_EQ(panel.selected_count, 0u);
  EXPECT_EQ(panel.selected_bytes, 0u);
}

// ---- Quick search.

void fill_search_list() {
  panel_clear();
  panel.view = file_view;
  for (const char* name : {"ALPHA", "BETA", "RA", "READ.ME", "RED", "ZETA"})
    panel_append(entry(name, kind_file, 1));
  // These push the list past the 18 visible rows, so that a search can be made to scroll. ZETA is
  // at index 5 and Z00 at 6.
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Z%02d", i);
    panel_append(entry(name, kind_file, 1));
  }
  draw_page(0);
  highlight_cursor();
}

TEST_F(PanelsTest, QuickSearchFindsAndEscRestores) {
  constexpr int32_t any_found = -99;  // the input line may search again as it empties
  // The first letter is the argument of quick_search; the keys add the rest. "r" finds RA at 2 and
  // "re" READ.ME at 3, while "r9" finds nothing and stays on RA.
  struct {
    const char* what;
    const char* keys;
    int32_t index;
    int32_t last_found;
  } cases[] = {
      {"r then e, Enter", "e\r", 3, 3},
      {"r then e, Esc puts the cursor back", "e\x1b", 1, -12},
      {"emptied by Backspace puts the cursor back", "\b\b", 1, any_found},
      {"a digit that matches nothing", "9\r", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole table, so each case clears the keys, cursor and last_found of
    // the one before.
    reset_everything();
    fill_search_list();
    // Starting away from index 0 tells a cursor that was put back from one that was merely sent to
    // the top.
    move_down();  // cursor on BETA
    input_test_mode();
    queue_pause();  // lets the input line's first flush end before the keys
    queue_text(c.keys);
    quick_search('r');
    EXPECT_EQ(panel.cursor_index, c.index);
    if (c.last_found != any_found) {
      EXPECT_EQ(panel.last_found, c.last_found);
    }
    EXPECT_EQ(screen_attr(25, 3 + c.index), 0x9E);
    // The frame line is whole again where the input line stood.
    EXPECT_EQ(cells(5, 24, 21), "───────────────────┴");
    EXPECT_EQ(screen_attr(5, 21), 0x8F);
  }
}

TEST_F(PanelsTest, QuickSearchScrollsAndRestoresThePage) {
  fill_search_list();
  input_test_mode();
  queue_pause();
  // "z2" leads to Z20 at index 26, off the first page, so Esc has to restore the top of the page
  // as well as the cursor.
  queue_text("2");
  queue_key(27);
  quick_search('z');
  EXPECT_EQ(panel.cursor_index, 0);
  EXPECT_EQ(panel.top_index, 0);
  EXPECT_EQ(cells(25, 29, 3), "alpha");
}

}  // namespace
