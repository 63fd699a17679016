// Tests of opening archives, the header check, the entry walk and the archive view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen_watch.h"
#include "test_archive_writer.h"

using namespace test_archive;

namespace {

// Builds small archives as bytes, writes them to a temporary directory, opens them and compares
// the archive state, the walk figures and the list with what the bytes should give. The state
// under test is global, so the fixture resets it before each test. open_bytes leads into either
// walk_names, which steps through begin_walk and enlist_entry, or view_of, which fills the panel
// from first_view_item and next_view_item. Most tests run a table of rows, with SCOPED_TRACE
// naming the row that failed. The last three tests need no archive and check path shortening, file
// names and entry flags.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform is set up once per process, while the resets below run for each test.
    static bool initialised = false;
    if (!initialised) platform_init();
    initialised = true;
    catalogue_reset();
    panel_reset();
    video_reset();
    screen_kit_reset();
    screen_watch::start();
  }
  void TearDown() override {
    catalogue_reset();
    screen_watch::stop();
  }

  // Writes the archive and opens it; returns the open_archive result.
  int open_bytes(const std::vector<uint8_t>& bytes, const std::string& file = "T.TAQ") {
    // The path is kept in the fixture so that a test can compare it with current_archive
    // afterwards.
    path_ = dir_.write(file, bytes);
    EXPECT_FALSE(path_.empty());
    return open_archive(path_.c_str());
  }

  // Every entry the walk reaches, by name, with advance as the shell walks.
  std::vector<std::string> walk_names(int limit = 1000) {
    std::vector<std::string> names;
    // The marker tells an unusable header from an archive without entries, which gives an empty
    // list.
    if (begin_walk(true) != 0) return {"<no header>"};
    panel_entry item;
    char name[catalogue_name_size];
    // The limit is tested before the call, so a walk that never ends stops here and no entry
    // beyond the limit is read.
    while (static_cast<int>(names.size()) < limit && enlist_entry(item, name, true) == 0)
      names.push_back(name);
    return names;
  }

  temp_dir dir_;
  std::string path_;
};

// Loads the archive view the way the shell does: the parent entry, then the items.
std::vector<std::string> view_of(const char* directory) {
  panel_clear();
  panel_entry parent;
  // Below the top level the parent entry is "..", at the top it is "<RETURN>", which leaves the
  // archive.
  set_entry_name(parent, *directory ? ".." : "<RETURN>");
  set_entry_kind(parent, kind_directory);
  // The parent goes in first, so the items of the archive start at index 1 of the panel.
  panel_append(parent);
  std::vector<std::string> items;
  panel_entry item;
  for (int r = first_view_item(item, directory); r == 0; r = next_view_item(item)) {
    char name[entry_file_name_size];
    // Directories get their backslash here, which lets the expected lists tell them from files.
    items.push_back(entry_file_name(name, item, entry_is_directory(item)));
    panel_append(item);
    if (items.size() > 1000) break;  // a view that never ends is a failure, not a hang
  }
  return items;
}

// The four signature bytes alone decide: a file holding nothing else is accepted although it has
// no full header, while a whole header in lower case is refused.
TEST_F(Catalogue, RecognisesArchivesBySignature) {
  struct row {
    const char* label;
    std::vector<uint8_t> bytes;
    int expected;
  };
  const std::vector<uint8_t> empty_archive = make_archive({});
  const std::vector<row> rows = {
      {"empty archive", empty_archive, 1},
      {"signature only", {'W', 'U', 'M', 'P'}, 1},
      {"other signature", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"lower case", {'w', 'u', 'm', 'p', 10, 0, 0, 0, 0, 100, 0, 0}, 0},
      {"shorter than a signature", {'W', 'U', 'M'}, 0},
      {"empty file", {}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(open_bytes(r.bytes), r.expected);
    // The path is recorded for refused files too.
    EXPECT_STREQ(archive_state.current_archive, path_.c_str());
  }
}

// A file that can't be opened gives the same 0 as one without the signature, and the handle stays
// at -1.
TEST_F(Catalogue, MissingFileIsNotAnArchive) {
  const std::string path = dir_.dos() + "\\NONE.TAQ";
  EXPECT_EQ(open_archive(path.c_str()), 0);
  EXPECT_EQ(archive_state.file, -1);
}

TEST_F(Catalogue, OpeningAnotherArchiveClosesTheFirst) {
  ASSERT_EQ(open_bytes(make_archive(named({"A"})), "ONE.TAQ"), 1);
  ASSERT_EQ(open_bytes(make_archive(named({"B"})), "TWO.TAQ"), 1);
  // Finding just "B" shows that the walk reads the second file from its start.
  EXPECT_EQ(walk_names(), std::vector<std::string>{"B"});
}

TEST_F(Catalogue, OpensTheArchiveNamedByAListEntry) {
  dir_.write("BACK.TAQ", make_archive(named({"X.TXT"})));
  std::string before = dos_current_dir_slash();
  // The closing backslash is cut for the way back, except in a root such as "C:\", which is three
  // characters long.
  if (before.size() > 3) before.pop_back();
  ASSERT_EQ(dos_chdir(dir_.dos().c_str()), 0);
  panel_entry e;
  set_entry_name(e, "BACK.TAQ");
  panel_append(e);
  // The typed argument picks the overload that takes a list index, here the entry just appended.
  EXPECT_EQ(open_archive(int32_t{0}), 1);
  // The list entry has no directory, so the bare name is recorded and it resolves only while the
  // current directory is the temporary one. That is why the old directory is restored last.
  EXPECT_STREQ(archive_state.current_archive, "BACK.TAQ");
  EXPECT_EQ(walk_names(), std::vector<std::string>{"X.TXT"});
  EXPECT_EQ(dos_chdir(before.c_str()), 0);
}

// The locked value is the lock byte less 100, kept in 8 bits: 100 gives 0, 101 gives 1, and 0
// wraps round to 156.
TEST_F(Catalogue, HeaderFlags) {
  struct row {
    const char* label;
    header_spec header;
    uint8_t commented, enciphered, volume, locked;
  };
  const std::vector<row> rows = {
      {"plain", {}, 0, 0, 0, 0},
      {"commented", {.commented = 1}, 1, 0, 0, 0},
      {"enciphered", {.enciphered = 1}, 0, 1, 0, 0},
      {"volume 3", {.volume_index = 3}, 0, 0, 3, 0},
      {"lock byte 101", {.lock = 101}, 0, 0, 0, 1},
      {"lock byte 0", {.lock = 0}, 0, 0, 0, 156},
      {"lock byte 100", {.lock = 100}, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    ASSERT_EQ(open_bytes(make_archive({}, r.header)), 1);
    ASSERT_EQ(read_archive_header(), 0);
    EXPECT_EQ(archive_state.commented, r.commented);
    EXPECT_EQ(archive_state.enciphered, r.enciphered);
    EXPECT_EQ(archive_state.volume_index, r.volume);
    EXPECT_EQ(archive_state.locked, r.locked);
    EXPECT_EQ(archive_state.version, format_version);
  }
}

TEST_F(Catalogue, UnusableHeaderEndsTheWalkAndClosesTheArchive) {
  std::vector<uint8_t> short_header = make_archive({});
  // One byte less than the 12 of a header. The signature is still whole, so opening succeeds and
  // it is the walk that must refuse.
  short_header.resize(11);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> rows = {
      {"wrong check byte", make_archive(named({"A"}), {.break_check = true})},
      {"eleven bytes", short_header},
  };
  for (const auto& [label, bytes] : rows) {
    SCOPED_TRACE(label);
    ASSERT_EQ(open_bytes(bytes), 1);
    EXPECT_EQ(begin_walk(true), -1);
    EXPECT_EQ(archive_state.file, -1);
    panel_entry item;
    // With the archive closed by the failed walk, asking for the view must end at once as well.
    EXPECT_EQ(first_view_item(item, ""), -1);
  }
  // A damaged header is reported through the result alone, without an error box.
  EXPECT_EQ(screen_watch::error_boxes(), 0);
}

// An update is refused for a volume, whatever its password, and for an archive whose enciphered
// flag doesn't match whether a password is set. The row with both a volume and a password shows
// that the volume message is the one given.
TEST_F(Catalogue, UpdateRefusesVolumesAndProtectedArchives) {
  struct row {
    const char* label;
    header_spec header;
    bool password_set;
    const char* error;  // nullptr: accepted
  };
  const std::vector<row> rows = {
      {"plain archive", {}, false, nullptr},
      {"volume", {.volume_index = 2}, false, "Volume Information|Cannot Be MODIFIED"},
      {"volume with password", {.enciphered = 1, .volume_index = 2}, true,
       "Volume Information|Cannot Be MODIFIED"},
      {"enciphered", {.enciphered = 1}, false,
       "Can not UPDATE PROTECTED archives|or non protected with new password"},
      {"new password", {}, true,
       "Can not UPDATE PROTECTED archives|or non protected with new password"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // Starting the watch again clears its count, so each row expects its own single error box.
    screen_watch::start();
    ASSERT_EQ(open_bytes(make_archive({}, r.header)), 1);
    archive_state.update_in_progress = true;
    archive_state.update_password_set = r.password_set;
    EXPECT_EQ(read_archive_header(), r.error ? 1 : 0);
    if (r.error) {
      const std::string error = r.error;
      EXPECT_EQ(screen_watch::error_boxes(), 1);
      // The expected text holds both lines of the box, parted by a bar: the part before it is the
      // first line, the part after it the second.
      EXPECT_TRUE(screen_watch::error_box_shown(error.substr(0, error.find('|')), error.substr(error.find('|') + 1)));
    } else {
      EXPECT_EQ(screen_watch::error_boxes(), 0);
    }
  }
  // The same archives read without an update in progress are usable and silent.
  screen_watch::start();
  archive_state.update_in_progress = false;
  ASSERT_EQ(open_bytes(make_archive({}, {.enciphered = 1, .volume_index = 2})), 1);
  EXPECT_EQ(read_archive_header(), 0);
  EXPECT_EQ(screen_watch::error_boxes(), 0);
}

// The archive is just its 12-byte header. The counter starts at 1, so 1 here means no entries.
TEST_F(Catalogue, TwelveByteArchiveHasNoEntries) {
  ASSERT_EQ(open_bytes(make_archive({})), 1);
  EXPECT_TRUE(walk_names().empty());
  EXPECT_EQ(walk_state.entry_counter, 1u);
  EXPECT_EQ(walk_state.total_unpacked, 0u);
  EXPECT_EQ(walk_state.total_packed, 0u);
  EXPECT_TRUE(view_of("").empty());
  EXPECT_EQ(panel_count(), 1);  // the parent entry alone
}

TEST_F(Catalogue, WalkCountsAndTotals) {
  std::vector<entry_spec> entries = named({"A.TXT", "DIR\\B.TXT", "C"});
  entries[0].size = 1000, entries[0].packed = 300;
  entries[1].size = 50, entries[1].packed = 60;
  entries[2].size = 7, entries[2].packed = 1;
  ASSERT_EQ(open_bytes(make_archive(entries)), 1);
  EXPECT_EQ(walk_names(), (std::vector<std::string>{"A.TXT", "DIR\\B.TXT", "C"}));
  // Three entries and the starting 1. The totals below are 1000 + 50 + 7 and 300 + 60 + 1.
  EXPECT_EQ(walk_state.entry_counter, 4u);
  EXPECT_EQ(walk_state.total_unpacked, 1057u);
  EXPECT_EQ(walk_state.total_packed, 361u);
  EXPECT_EQ(walk_state.abort_state, 0);
  // The walk makes a fourth call that finds the end, and that one must not poll.
  EXPECT_EQ(screen_watch::watch.looks, 3) << "the keyboard is polled once per entry";
}

TEST_F(Catalogue, EnlistFillsTheItem) {
  std::vector<entry_spec> entries = named({"FIRST.TXT", "SECOND.BIN"});
  entries[1].size = 1000;
  entries[1].packed = 455;
  entries[1].date = dos_date(2003, 1, 1);
  entries[1].time = dos_time(14, 7, 32);
  entries[1].continuation = 2;
  ASSERT_EQ(open_bytes(make_archive(entries)), 1);
  ASSERT_EQ(begin_walk(true), 0);
  panel_entry item;
  char name[catalogue_name_size];
  ASSERT_EQ(enlist_entry(item, name, true), 0);
  EXPECT_EQ(item.extra, 12u);
  // A fresh item keeps values of the first entry from passing for those of the second.
  item = panel_entry{};
  ASSERT_EQ(enlist_entry(item, name, true), 0);
  EXPECT_STREQ(name, "SECOND.BIN");
  // The second entry starts after the 12-byte archive header, a 20-byte entry header, the 9
  // letters of "FIRST.TXT" and 4 bytes of data, which is 45.
  EXPECT_EQ(item.extra, 12u + 20 + 9 + 4);
  EXPECT_EQ(item.size, 1000u);
  EXPECT_EQ(item.date, dos_date(2003, 1, 1));
  EXPECT_EQ(item.time, 0u);  // archive rows show no time
  // 455 of 1000 is 45.5 percent, split into the whole part here and the tenths below.
  EXPECT_EQ(item.ratio, 45);
  EXPECT_EQ(item.ratio_tenths, 5);
  EXPECT_EQ(entry_split(item), 2);
  EXPECT_FALSE(entry_selected(item));
  EXPECT_EQ(walk_state.continuation, 2);
  EXPECT_EQ(walk_state.entry_position, item.extra);
}

// Ratio is packed times 100 over size, with the whole part cut to 8 bits. At a packed size of
// 4000000 the figures are still used as they are; above it both are divided by 1000 first, so
// 4123456 of 9876543 becomes 4123 of 9876, or 41.7.
TEST_F(Catalogue, RatioArithmetic) {
  struct row {
    const char* label;
    uint32_t size, packed;
    int8_t ratio;
    uint8_t tenths;
  };
  // Packed data are not written for the large rows: the entry length alone carries them.
  const std::vector<row> rows = {
      {"45.5 percent", 1000, 455, 45, 5},
      {"stored", 200, 200, 100, 0},
      {"larger than itself", 100, 110, 110, 0},
      {"unpacked size 0 divides by 1", 0, 3, 44, 0},           // 300 kept in 8 bits
      {"kept in 8 bits", 3, 4000000, 85, 3},                   // 133,333,333 = 0x07F28155
      {"scaled above 4,000,000", 10000000, 5000000, 50, 0},
      {"scaled, tenths from the scaled figures", 9876543, 4123456, 41, 7},  // 4123 / 9876
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    entry_spec e;
    e.name = "F";
    e.size = r.size;
    e.raw_length = r.packed > 100000;
    // The length covers the 20-byte header, the one letter of the name and the packed data.
    e.entry_length = 21 + r.packed;
    e.packed = e.raw_length ? 0 : r.packed;
    ASSERT_EQ(open_bytes(make_archive({e})), 1);
    ASSERT_EQ(begin_walk(true), 0);
    panel_entry item;
    char name[catalogue_name_size];
    ASSERT_EQ(enlist_entry(item, name, true), 0);
    EXPECT_EQ(item.ratio, r.ratio);
    EXPECT_EQ(item.ratio_tenths, r.tenths);
  }
}

TEST_F(Catalogue, DamagedEntriesEndTheWalk) {
  struct row {
    const char* label;
    entry_spec bad;  // second of three entries
    std::vector<std::string> reached;
  };
  entry_spec wrong_check{.name = "BAD", .break_check = true};
  entry_spec length_zero{.name = "ZERO", .raw_length = true, .entry_length = 0};
  // One byte too few: the header takes 20 and "SHORT" takes 5, so 25 would be the least.
  entry_spec length_short{.name = "SHORT", .raw_length = true, .entry_length = 24};
  entry_spec length_twenty{.name = "TWENTY", .raw_length = true, .entry_length = 20};
  // The entry itself is readable, so it is still listed; its length would carry the next position
  // past 32 bits, and the walk ends there. PAST behaves the same with a position beyond the file.
  entry_spec length_huge{.name = "HUGE", .raw_length = true, .entry_length = 0xFFFFFFF0u};
  entry_spec past_end{.name = "PAST", .raw_length = true, .entry_length = 100000};
  entry_spec no_name{.name = "", .packed = 8};
  // The longest name accepted is 79 characters, and the walk goes on to "THREE" after it. One more
  // ends the walk.
  entry_spec name_79{.name = std::string(79, 'N')};
  entry_spec name_80{.name = std::string(80, 'N')};
  const std::vector<row> rows = {
      {"wrong check byte", wrong_check, {"ONE"}},
      {"entry length 0", length_zero, {"ONE"}},
      {"entry length shorter than header and name", length_short, {"ONE"}},
      {"entry length 20", length_twenty, {"ONE"}},
      {"entry length past 4 GiB", length_huge, {"ONE", "HUGE"}},
      {"entry length past the end", past_end, {"ONE", "PAST"}},
      {"empty name", no_name, {"ONE"}},
      {"name of 79 bytes", name_79, {"ONE", std::string(79, 'N'), "THREE"}},
      {"name of 80 bytes", name_80, {"ONE"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<entry_spec> entries = named({"ONE", "", "THREE"});
    // The bad entry replaces the empty middle one, so "ONE" shows that the walk began and "THREE"
    // whether it went on.
    entries[1] = r.bad;
    ASSERT_EQ(open_bytes(make_archive(entries)), 1);
    EXPECT_EQ(walk_names(), r.reached);
  }
}

// Entries with valid check bytes but arbitrary lengths: the walk still ends, after at
// most one entry per 21 bytes of file.
TEST_F(Catalogue, ArbitraryEntryLengthsNeverLoop) {
  // A fixed seed makes each run build the same archives, so a failing round can be repeated.
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 32 bits, which is what this generator relies on.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::vector<entry_spec> entries;
    for (int i = 0; i < 20; ++i) {
      entry_spec e;
      e.name = "E" + std::to_string(i);
      e.packed = next() % 40;
      const uint32_t pick = next() % 4;
      e.raw_length = pick != 0;
      // Pick 1 gives lengths from 0 to 39, often too short; pick 2 any 32-bit value; pick 3 gives
      // 22 to 81, from the least that a two-letter name needs. Pick 0 leaves raw_length off and
      // this value unused.
      e.entry_length = pick == 1 ? next() % 40 : pick == 2 ? next() : 20 + 2 + next() % 60;
      entries.push_back(e);
    }
    const std::vector<uint8_t> bytes = make_archive(entries);
    ASSERT_EQ(open_bytes(bytes), 1);
    // The limit is far above what these files can hold, so an endless walk would break the bound
    // below.
    const size_t reached = walk_names(100000).size();
    // The 12-byte archive header is taken off first; an entry needs at least its 20-byte header
    // and one letter of name.
    EXPECT_LE(reached, (bytes.size() - 12) / 21);
    // Entries sharing a directory fold into one item, so the view can be shorter than the walk but
    // not longer.
    EXPECT_LE(view_of("").size(), reached);
  }
}

TEST_F(Catalogue, FlagsWithoutKindThreeEndTheWalk) {
  std::vector<uint8_t> bytes = make_archive(named({"ONE", "TWO"}));
  // Where the second entry begins, on its flags byte: archive header 12, entry header 20, "ONE" 3
  // and data 4, so 39.
  const size_t second = 12 + 20 + 3 + 4;
  // 7 has the two lowest bits of 3 set as well, so its row shows that the next bit counts too.
  const uint8_t kinds[] = {0, 1, 2, 4, 7};
  for (uint8_t kind : kinds) {
    SCOPED_TRACE(kind);
    bytes[second] = kind;
    entry_header e = entry_from_bytes(&bytes[second]);
    seal_entry(e);  // a valid check byte, so only the kind bits are wrong
    entry_to_bytes(e, &bytes[second]);
    ASSERT_EQ(open_bytes(bytes), 1);
    EXPECT_EQ(walk_names(), std::vector<std::string>{"ONE"});
  }
}

TEST_F(Catalogue, TrailingBytesShorterThanAHeaderEndTheWalk) {
  std::vector<uint8_t> bytes = make_archive(named({"ONE"}));
  // Nineteen bytes are one short of an entry header. They hold 3, the kind a walk accepts, so it
  // is the length that ends it.
  bytes.insert(bytes.end(), 19, 3);
  ASSERT_EQ(open_bytes(bytes), 1);
  EXPECT_EQ(walk_names(), std::vector<std::string>{"ONE"});
}

// The keyboard is polled before an entry is handed over, so the one at which the user stops is
// missing from the names as well as from the total.
TEST_F(Catalogue, UserAbortEndsTheWalk) {
  ASSERT_EQ(open_bytes(make_archive(named({"A", "B", "C"}))), 1);
  screen_watch::watch.stop_at_look = 2;  // a key at the second entry's poll, then "Cancel"
  EXPECT_EQ(walk_names(), std::vector<std::string>{"A"});
  EXPECT_EQ(walk_state.abort_state, 1);
  EXPECT_EQ(walk_state.total_unpacked, 1u);  // the stopped entry is not counted
}

TEST_F(Catalogue, LongWalkShowsPleaseWaitAndCounter) {
  std::vector<entry_spec> entries;
  // 342 and 513 are two and three times 171, and 520 entries stay short of 684, so 513 is the last
  // figure drawn and the one left on the screen.
  for (int i = 0; i < 520; ++i) entries.push_back(entry_spec{.name = "F" + std::to_string(i)});
  ASSERT_EQ(open_bytes(make_archive(entries)), 1);
  EXPECT_EQ(walk_names().size(), 520u);
  EXPECT_EQ(walk_state.entry_counter, 521u);
  // The box stays for the shell to close: its title on row 8, the counter on row 10.
  EXPECT_NE(screen_text_row(8).find(" Please wait "), std::string::npos) << screen_text();
  EXPECT_TRUE(screen_watch::shown("  342 files enlisted"));
  EXPECT_NE(screen_text_row(10).find("  513 files enlisted"), std::string::npos) << screen_text();
  bool counter_colour = false;
  // One cell in the counter's colour is enough; the blanks around the text may differ.
  for (int x = 29; x <= 54; ++x) counter_colour |= screen_attr(x, 10) == 0x70;
  EXPECT_TRUE(counter_colour);
  // The mask leaves the background, so the colour of the frame characters doesn't matter.
  EXPECT_EQ(screen_attr(26, 8) & 0xF0, 0x70) << "the box's frame";
}

TEST_F(Catalogue, ShortWalkShowsNoProgress) {
  std::vector<entry_spec> entries;
  // With 298 entries the walk ends before the progress box opens, so neither its title nor a count
  // may have been drawn at any moment.
  for (int i = 0; i < 298; ++i) entries.push_back(entry_spec{.name = "F" + std::to_string(i)});
  ASSERT_EQ(open_bytes(make_archive(entries)), 1);
  EXPECT_EQ(walk_names().size(), 298u);
  EXPECT_FALSE(screen_watch::shown("Please wait"));
  EXPECT_FALSE(screen_watch::shown("files enlisted"));
}

TEST_F(Catalogue, ArchiveViewItems) {
  struct row {
    const char* label;
    std::vector<std::string> names;
    const char* directory;
    std::vector<std::string> items;  // directories end with a backslash
  };
  // Items come in the order they first appear, and a directory once, even when its entries are
  // scattered. The asked directory is compared with its backslash, so "DATAX" is not taken for
  // part of "DATA\". Names are cut to 8 and 3 characters, which turns "LONGNAME9.TEXT" into
  // "LONGNAME.TEX".
  const std::vector<row> rows = {
      {"top level", {"DATA\\A.TXT", "DATA\\B.TXT", "README"}, "", {"DATA\\", "README"}},
      {"inside DATA", {"DATA\\A.TXT", "DATA\\B.TXT", "README"}, "DATA\\", {"A.TXT", "B.TXT"}},
      {"one name a prefix of another", {"A\\X", "BA\\Y"}, "", {"A\\", "BA\\"}},
      {"directory with a dot", {"SUB.DIR\\FILE"}, "", {"SUB.DIR\\"}},
      {"inside a dotted directory", {"SUB.DIR\\FILE"}, "SUB.DIR\\", {"FILE"}},
      {"directory listed once when split",
       {"DATA\\A", "README", "DATA\\B", "DATA\\C", "X\\1", "DATA\\D"}, "",
       {"DATA\\", "README", "X\\"}},
      {"nested levels", {"DATA\\SUB\\X", "DATA\\SUB\\Y", "DATA\\Z", "DATAX"}, "DATA\\",
       {"SUB\\", "Z"}},
      {"directory asked in lower case", {"DATA\\A.TXT"}, "data\\", {"A.TXT"}},
      {"directory with no entries", {"DATA\\A.TXT"}, "NONE\\", {}},
      {"first entry outside the directory", {"README", "DATA\\A.TXT"}, "DATA\\", {"A.TXT"}},
      {"extension cut to three", {"LONGNAME9.TEXT"}, "", {"LONGNAME.TEX"}},
      {"empty component skipped", {"DATA\\\\X", "DATA\\Y"}, "DATA\\", {"Y"}},
      {"comment listed like a file", {"COMMENT", "A.TXT"}, "", {"COMMENT", "A.TXT"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    ASSERT_EQ(open_bytes(make_archive(named(r.names))), 1);
    EXPECT_EQ(view_of(r.directory), r.items);
  }
}

TEST_F(Catalogue, ViewItemKindsAndFields) {
  std::vector<entry_spec> entries = named({"SUB.DIR\\FILE", "NOTE.TXT"});
  entries[1].size = 1000;
  entries[1].packed = 455;
  entries[1].continuation = 1;
  ASSERT_EQ(open_bytes(make_archive(entries)), 1);
  // The returned names are not needed; the call fills the panel that the checks below read.
  view_of("");
  ASSERT_EQ(panel_count(), 3);
  // Index 0 is the parent entry that view_of puts in front.
  const panel_entry& dir = panel.entries[1];
  EXPECT_STREQ(dir.name, "SUB");
  EXPECT_STREQ(dir.ext, "DIR");
  EXPECT_EQ(entry_kind(dir), kind_directory);
  const panel_entry& file = panel.entries[2];
  EXPECT_STREQ(file.name, "NOTE");
  EXPECT_STREQ(file.ext, "TXT");
  EXPECT_EQ(entry_kind(file), kind_file);
  EXPECT_EQ(entry_split(file), 1);
  EXPECT_EQ(file.size, 1000u);
  EXPECT_EQ(file.ratio, 45);
  EXPECT_EQ(file.ratio_tenths, 5);
  // Position 48: the first entry's name, "SUB.DIR\FILE", has 12 characters.
  EXPECT_EQ(file.extra, 12u + 20 + 12 + 4);
  // The counter of the last walk stays readable for the status box.
  EXPECT_EQ(walk_state.entry_counter, 3u);
}

TEST(ShortenPath, Cases) {
  struct row {
    const char* text;
    int width, style;
    const char* expected;
  };
  // A text as long as the width or longer is rewritten to fill it exactly. Style 0 keeps "C:\" and
  // adds three dots, style 1 keeps one letter and adds a backslash and four dots. Both take 6
  // columns, so a width of 20 leaves the last 14 characters of the path.
  const std::vector<row> rows = {
      {"C:\\ARCHIVES\\BACKUP\\MONDAY.TAQ", 20, 0, "C:\\...KUP\\MONDAY.TAQ"},
      {"DATA\\SUB\\REPORTS\\MONDAY.TXT", 20, 1, "D\\....RTS\\MONDAY.TXT"},
      {"C:\\ARCHIVES\\MONDAY.T", 20, 0, "C:\\...HIVES\\MONDAY.T"},   // exactly 20: rewritten
      {"C:\\ARCHIVES\\MONDAY.", 20, 0, "C:\\ARCHIVES\\MONDAY."},    // 19: unchanged
      {"", 20, 0, ""},
      {"ABCDEFGH", 3, 1, "ABC"},                                     // narrower than the marker
      {"ABCDEF", 6, 1, "A\\...."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    char text[80];
    std::snprintf(text, sizeof text, "%s", r.text);
    // This compares addresses: the text is shortened in place and the same buffer is returned.
    EXPECT_EQ(shorten_path(text, r.width, r.style), text);
    EXPECT_STREQ(text, r.expected);
    if (std::strlen(r.text) >= static_cast<size_t>(r.width)) {
      EXPECT_EQ(std::strlen(text), static_cast<size_t>(r.width));
    }
  }
}

TEST(EntryFileName, Cases) {
  // There is no fixture here, so entries left in the shared panel by an earlier test are removed
  // first.
  panel_reset();
  struct row {
    const char* name;
    bool backslash;
    const char* expected;
  };
  const std::vector<row> rows = {
      {"README", false, "README"},   {"A.TXT", false, "A.TXT"},   {"DATA", true, "DATA\\"},
      {"SUB.DIR", true, "SUB.DIR\\"}, {"..", false, ".."},         {"LONGNAME.EXT", true, "LONGNAME.EXT\\"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Emptying the list puts the new entry at index 0, the one asked for below.
    panel_clear();
    panel_entry e;
    set_entry_name(e, r.name);
    panel_append(e);
    char buffer[entry_file_name_size];
    EXPECT_STREQ(entry_file_name(buffer, 0, r.backslash), r.expected);
  }
  // The old content makes an untouched buffer show up. The list holds one entry from the last row,
  // so 5 lies past its end and -1 before its start, and both must give an empty name.
  char buffer[entry_file_name_size] = "x";
  EXPECT_STREQ(entry_file_name(buffer, 5, false), "");
  EXPECT_STREQ(entry_file_name(buffer, -1, true), "");
}

TEST(PanelState, FlagsAndReset) {
  panel_entry e;
  set_entry_kind(e, kind_directory);
  set_entry_split(e, 3);
  set_entry_selected(e, true);
  EXPECT_EQ(e.flags, 0x35);
  EXPECT_TRUE(entry_selected(e));
  EXPECT_EQ(entry_kind(e), kind_directory);
  EXPECT_EQ(entry_split(e), 3);
  set_entry_selected(e, false);
  // Only the lowest bit changed from 0x35, so selection has a bit of its own, and clearing it
  // leaves kind and split as they were.
  EXPECT_EQ(e.flags, 0x34);

  // The entry, the count and the view are set first so that the reset has something to undo.
  panel_append(e);
  panel.selected_count = 4;
  panel.view = archive_view;
  panel_reset();
  EXPECT_EQ(panel_count(), 0);
  // -1 stands for no entry, since 0 would already name the first one.
  EXPECT_EQ(panel.last_index, -1);
  EXPECT_EQ(panel.last_found, -1);
  EXPECT_EQ(panel.view, file_view);
  EXPECT_EQ(panel.selected_count, 0u);
  EXPECT_EQ(panel_at(0), nullptr);
}

}  // namespace
