// Progress lines, the Total bar, the CRC verdict, the time and rate figures, the error
// counter and the log file, read back from the emulated screen and the host file.
#include "frame/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "frame/settings.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/screen_fixture.h"
#include "support/temp_dir.h"

namespace {

// Checks the text, colours and counters that the progress code leaves behind. The screen tests
// fill the shared progress, settings, panel and archive_state records and the engine stream, call
// show_progress or a related function, and read the cells back from the emulated screen; the log
// test reads a host file instead. show_progress takes 0 for a line still under way and 1 for the
// final one, and its second argument picks the add, test or extract line. Window columns count
// from 1 but screen cells from 0, so window column 1 is screen column 3.
constexpr int work_row = 2;  // first row of the work window, 0-based
// Screen column (0-based) of column c (1-based) of the work window.
constexpr int work_col(int c) { return 2 + c; }

// Owns the stream that the global progress record merely points to. The records outlive a single
// test, so whatever a test changes in them has to be cleared by the next SetUp.
class progress_lines : public ScreenTest {
 protected:
  // The base fixture goes first because the later steps draw on the screen it provides. The
  // spinner position is set to 0 by hand so that the first turn is known to show the upright bar.
  void SetUp() override {
    ScreenTest::SetUp();
    reset_settings();
    catalogue_reset();
    panel_reset();
    stream = engine_stream_create();
    progress.stream = stream.get();
    progress_reset();
    progress.spinner_position = 0;
    // The window has to be in place before the clear and the cursor move, since con_goto counts
    // from its top left corner. Lines drawn from there land in work_row, where work_text looks for
    // them.
    set_work_window();
    con_clear();
    con_goto(1, 1);
  }
  // The pointer is dropped before the fixture destroys the stream it refers to. Closing the log
  // here covers a test that an ASSERT ended while the log was open; closing a log that is not open
  // does no harm.
  void TearDown() override {
    progress.stream = nullptr;
    log_close();
    ScreenTest::TearDown();
  }
  // The work window's first row from window column `from` (1-based), `count` cells.
  std::string work_text(int from, int count) const { return screen_cells(work_col(from), work_row, count); }

  std::unique_ptr<engine_stream> stream;
};

// The result is part * 1000 / whole in 16 bits. A part up to 1,000,000 can be multiplied directly,
// as 1,000,000,000 still fits in 32 bits; a larger one has both numbers divided by 1000 first. In
// the last row 999 becomes 0 and counts as 1, so 1500 * 1000 / 1 = 1,500,000, and less 22 * 65536
// that leaves 58208.
TEST(per_mille, divides_scales_and_guards_zero) {
  struct row {
    uint32_t part, whole;
    uint16_t expected;
  } rows[] = {
      {399, 1000, 399},               // 39.9 %
      {1000, 1000, 1000},
      {1100, 1000, 1100},             // not capped here; the add line caps it
      {5, 0, 5000},                   // whole 0 counts as 1
      {0, 0, 0},
      {1000000, 2000000, 500},        // part not above 1,000,000: exact
      {3000000, 4000000, 750},        // above: both divided by 1000 first
      {4000000000u, 4000000000u, 1000},  // no 32-bit overflow on the way
      {1500000, 999, 58208},          // whole 0 after the division: 1,500,000 kept in 16 bits
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.part) + "/" + std::to_string(r.whole));
    EXPECT_EQ(per_mille(r.part, r.whole), r.expected);
  }
}

// The cycle has five steps and both its first and its last are the upright bar, so two bars meet
// where it wraps. Eleven calls cover two whole cycles and the first step of a third. The byte 0xC4
// is the horizontal line of the DOS character set.
TEST_F(progress_lines, spinner_turns_and_shows_its_first_character_twice) {
  std::string seen;
  for (int i = 0; i < 11; ++i) seen += next_spinner_char();
  EXPECT_EQ(seen, std::string("|/\xC4\\||/\xC4\\||"));
}

// The size limits are inclusive, 100,000 bytes for adding and 50,000 for testing, and each is
// tried from both sides. A volume index other than 0, in the settings or in the archive, turns the
// spinner off whatever the size.
TEST_F(progress_lines, spinner_only_for_large_files_of_single_file_archives) {
  struct row {
    const char* name;
    int kind;
    uint32_t size;
    uint8_t volume_setting, archive_volume;
    bool spins;
  } rows[] = {
      {"add 99,999", progress_add, 99999, 0, 0, false},
      {"add 100,000", progress_add, 100000, 0, 0, true},
      {"add with volumes chosen", progress_add, 100000, 3, 0, false},
      {"add to a volume", progress_add, 100000, 0, 2, false},
      {"test 49,999", progress_test, 49999, 0, 0, false},
      {"test 50,000", progress_test, 50000, 0, 0, true},
      {"test of a volume", progress_test, 50000, 0, 1, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The position moves on by one whenever the spinner is drawn, so it goes back to 0 for each
    // row; otherwise the expected character would depend on the rows before.
    progress.spinner_position = 0;
    progress.unpacked_size = r.size;
    std::snprintf(progress.bare_name, sizeof progress.bare_name, "BIG.DAT");
    settings.volume_index = r.volume_setting;
    archive_state.volume_index = r.archive_volume;
    stream->last_block_type = 2;
    con_goto(1, 1);
    show_progress(0, r.kind);
    // add: label 11 + name 56 + blank; test: label 9 + blank + name 56 + 5 blanks.
    const int column = r.kind == progress_add ? 69 : 72;
    EXPECT_EQ(video_get(work_col(column), work_row).ch, r.spins ? '|' : ' ');
    // A line without a spinner must leave the position alone as well as the cell blank.
    EXPECT_EQ(progress.spinner_position, r.spins ? 1 : 0);
  }
}

// The ratio is coded size over source size, in tenths of a percent: 399 of 1000 gives 39.9%. An
// empty file has a source size of 0, which counts as 1 and so gives 0.0% instead of a division by
// zero.
TEST_F(progress_lines, final_add_line_shows_the_ratio_capped_at_100_percent) {
  struct row {
    uint32_t source, coded;
    const char* ratio;
  } rows[] = {
      {1000, 399, " 39.9%"},
      {1000, 1100, "100.0%"},  // coded larger than the file
      {0, 0, "  0.0%"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.ratio);
    progress_reset();
    progress.unpacked_size = r.source;
    std::snprintf(progress.bare_name, sizeof progress.bare_name, "report.txt");
    stream->entry_source_size = r.source;
    stream->entry_coded_size = r.coded;
    stream->last_block_type = 1;
    con_goto(1, 1);
    show_progress(1, progress_add);
    EXPECT_EQ(work_text(1, 11), " Adding    ");
    EXPECT_EQ(work_text(12, 10), "REPORT.TXT");
    EXPECT_EQ(work_text(68, 6), r.ratio);
    EXPECT_EQ(screen_attr(work_col(68), work_row), 0x8A);
    // The total takes the coded size as it is: the second row adds 1100 bytes even though the
    // ratio on screen stops at 100.0%.
    EXPECT_EQ(progress.total_packed, r.coded);
    EXPECT_EQ(screen_cells(3, 20, 10), " REPORT.TX");  // the Active bar's caption
  }
}

// The rows fix which choice wins. Replacing beats Storing, as the update row has block type 0 and
// still reads Replacing. A stored path is shown in place of the bare name when it is not empty,
// and the comment entry replaces both with a fixed caption in its own colour.
TEST_F(progress_lines, add_line_labels_and_names) {
  struct row {
    const char* name;
    bool replacing, showing;
    uint8_t block_type;
    const char* stored;
    const char* label;
    const char* shown;
    uint8_t attr;
  } rows[] = {
      {"stored block", false, false, 0, "", " Storing   ", "A.TXT", 0x8F},
      {"coded block", false, false, 2, "", " Adding    ", "A.TXT", 0x8F},
      {"update", true, false, 0, "", " Replacing ", "A.TXT", 0x8F},
      {"stored path", false, false, 2, "docs\\a.txt", " Adding    ", "DOCS\\A.TXT", 0x8F},
      {"comment", false, true, 2, "", " Adding    ", " Comment File ", 0x8B},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    progress_reset();
    progress.replacing = r.replacing;
    progress.showing = r.showing;
    std::snprintf(progress.stored_path, sizeof progress.stored_path, "%s", r.stored);
    std::snprintf(progress.bare_name, sizeof progress.bare_name, "a.txt");
    stream->last_block_type = r.block_type;
    con_goto(1, 1);
    show_progress(0, progress_add);
    EXPECT_EQ(work_text(1, 11), r.label);
    EXPECT_EQ(work_text(12, static_cast<int>(std::strlen(r.shown))), r.shown);
    EXPECT_EQ(screen_attr(work_col(1), work_row), r.attr);
  }
}

// The path has 63 characters and the column 56, so the middle gives way: 1 character, 5 for the
// backslash and dots, and the last 50, which begin inside DIRECTORY. The file name at the end
// stays readable.
TEST_F(progress_lines, long_stored_paths_are_shortened_to_the_name_column) {
  std::snprintf(progress.stored_path, sizeof progress.stored_path, "%s",
                "VERYLONG\\DIRECTORY\\NAMES\\GO\\ON\\AND\\ON\\UNTIL\\THEY\\DO\\NOT\\FIT.TXT");
  show_progress(0, progress_add);
  // First character, "\\....", then the last 50 characters: 56 in all.
  EXPECT_EQ(work_text(12, 56), "V\\....CTORY\\NAMES\\GO\\ON\\AND\\ON\\UNTIL\\THEY\\DO\\NOT\\FIT.TXT");
}

// With several files the bar measures files done, but with a single file that would jump from 0 to
// 100%, so bytes read over the unpacked size are used: 500 of 1000 gives 50%. When more files are
// done than were expected, files_to_do is raised to match, which keeps the share at 100%.
TEST_F(progress_lines, total_bar_counts_files_or_bytes) {
  struct row {
    const char* name;
    uint32_t processed, to_do, bytes_read, unpacked;
    const char* text;  // from column 42 of row 20
    int blocks;        // full cells of the bar on row 21
    uint32_t to_do_after;
  } rows[] = {
      {"1 of 3", 1, 3, 0, 0, " Files 1     from 3             33%", 10, 3},
      {"one file: bytes", 0, 1, 500, 1000, " Files 0     from 1             50%", 16, 1},
      {"more done than expected", 4, 3, 0, 0, " Files 4     from 4            100%", 33, 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The bar area lies outside the work window, so it is redrawn for each row; blocks left by a
    // longer bar would otherwise be counted again.
    reset_total_bar(0x8E);
    progress_reset();
    progress.files_processed = r.processed;
    progress.files_to_do = r.to_do;
    progress.unpacked_size = r.unpacked;
    stream->bytes_read = r.bytes_read;
    show_progress(0, progress_add);
    EXPECT_EQ(screen_cells(42, 20, 36), std::string(r.text) + std::string(36 - std::strlen(r.text), ' '));
    int blocks = 0;
    // The loop looks at 34 cells, but the expected counts follow 33 cells times the share, rounded
    // down: 33 * 0.333 gives 10, 33 * 0.5 gives 16, and a full bar gives 33.
    for (int x = 43; x <= 76; ++x) blocks += video_get(x, 21).ch == 0xDB;
    EXPECT_EQ(blocks, r.blocks);
    EXPECT_EQ(progress.files_to_do, r.to_do_after);
  }
}

// files_to_do is still 0 from SetUp, and that alone must keep the bar untouched, even with two
// files already processed.
TEST_F(progress_lines, no_total_bar_without_files_to_do) {
  reset_total_bar(0x8E);
  const std::string before = screen_cells(41, 20, 37);
  progress.files_processed = 2;
  show_progress(0, progress_test);
  EXPECT_EQ(screen_cells(41, 20, 37), before);
}

// Without paths, the directory inside the entry name is dropped and only A.TXT follows the target.
// With paths the entry name is kept whole, and the panel's archive directory goes between the
// target and the name.
TEST_F(progress_lines, extract_line_names_the_target) {
  struct row {
    const char* name;
    bool with_paths;
    const char* archive_dir;
    const char* entry;
    const char* line;
  } rows[] = {
      {"flat", false, "", "DOCS\\A.TXT", " Extracting C:\\OUT\\A.TXT"},
      {"with paths", true, "", "DOCS\\A.TXT", " Extracting C:\\OUT\\DOCS\\A.TXT"},
      {"with paths below an archive directory", true, "SUB\\", "A.TXT", " Extracting C:\\OUT\\SUB\\A.TXT"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::snprintf(progress.extract_path, sizeof progress.extract_path, "C:\\OUT\\");
    progress.with_paths = r.with_paths;
    std::snprintf(panel.archive_path, sizeof panel.archive_path, "%s", r.archive_dir);
    std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", r.entry);
    con_clear();
    con_goto(1, 1);
    show_progress(0, progress_extract);
    EXPECT_EQ(work_text(1, static_cast<int>(std::strlen(r.line)) + 1), std::string(r.line) + " ");
    EXPECT_EQ(con_where_x(), 1);  // the line ends in a carriage return
  }
}

// The archive directory is put in front only if the entry name does not already begin with it, so
// DOCS\A.TXT does not turn into DOCS\DOCS\A.TXT. Capitals are applied to the joined name,
// directory included.
TEST_F(progress_lines, test_line_names_the_entry_below_the_archive_directory) {
  struct row {
    const char* name;
    const char* archive_dir;
    const char* entry;
    bool showing;
    const char* shown;
    uint8_t attr;
  } rows[] = {
      {"top level", "", "docs\\a.txt", false, "DOCS\\A.TXT", 0x8F},
      {"entry name holds the directory", "DOCS\\", "DOCS\\A.TXT", false, "DOCS\\A.TXT", 0x8F},
      {"directory put in front", "DOCS\\", "A.TXT", false, "DOCS\\A.TXT", 0x8F},
      {"comment", "", "COMMENT", true, " Comment File ", 0x8B},
      // Longer than one 16-byte step; the bytes just outside a-z and those above 0x7F
      // stay as they are.
      {"long name, a-z only in capitals", "", "ab`{@[yz\\mixed_Case~az\x7f\x80\xe1\xff.txt", false,
       "AB`{@[YZ\\MIXED_CASE~AZ\u2302\u00c7\u00df\u00a0.TXT", 0x8F},  // the cells read back in UTF-8
      {"lower-case directory put in front", "deep\\sub\\dir\\", "file.txt", false, "DEEP\\SUB\\DIR\\FILE.TXT",
       0x8F},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    progress_reset();
    progress.showing = r.showing;
    std::snprintf(panel.archive_path, sizeof panel.archive_path, "%s", r.archive_dir);
    std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", r.entry);
    con_clear();
    con_goto(1, 1);
    show_progress(0, progress_test);
    EXPECT_EQ(work_text(1, 10), " Testing  ");
    int shown_cells = 0;  // one a character: the bytes that do not go on a UTF-8 sequence
    // Screen cells and bytes differ here: the sign for 0x7F takes three bytes in UTF-8 but fills
    // one cell, so strlen would ask for too many cells.
    for (const char* c = r.shown; *c; ++c) shown_cells += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
    EXPECT_EQ(work_text(11, shown_cells), r.shown);
    EXPECT_EQ(screen_attr(work_col(1), work_row), r.attr);
  }
}

// For the comment entry the target path is left out, although one is set. The colour must be back
// to 0x8F afterwards, or the next line would be written in the comment's colour.
TEST_F(progress_lines, extract_line_of_the_comment_only_says_so) {
  progress.showing = true;
  std::snprintf(settings.extract_path, sizeof settings.extract_path, "C:\\OUT\\");
  show_progress(0, progress_extract);
  EXPECT_EQ(work_text(1, 30), " Checking Commentary File     ");
  EXPECT_EQ(screen_attr(work_col(2), work_row), 0x8B);
  EXPECT_EQ(con_get_attr(), 0x8F);
}

TEST_F(progress_lines, wait_key_or_click_returns_a_key_a_click_or_esc_at_the_end_of_input) {
  struct row {
    const char* name;
    bool key, click;
    int expected;
  } rows[] = {
      {"key", true, false, 'q'},
      {"left button", false, true, 0},
      {"no more input", false, false, 27},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Input and mouse state are cleared for each row, so that an event or an attached mouse from
    // the row before cannot answer for this one.
    input_test_mode();
    mouse_driver_reset();
    mouse_layer_reset();
    if (r.click) {
      attach_mouse();
      input_event e;
      e.kind = input_mouse;
      e.col = 10;
      e.row = 10;
      e.buttons = 1;
      input_push(e);
    }
    if (r.key) {
      input_event e;
      e.ascii = 'q';
      input_push(e);
    }
    EXPECT_EQ(wait_key_or_click(), r.expected);
  }
}

// A correct CRC is not enough: the bytes delivered must equal the unpacked size, and one too few
// or one too many counts as an error. Both verdicts end in column 73, which is why BAD! starts one
// column before Ok!. The error counter goes up although no log is open.
TEST_F(progress_lines, crc_verdict_marks_and_counts_mismatches_with_the_log_off) {
  struct row {
    const char* name;
    uint32_t result, expected;
    uint32_t delivered, size;  // bytes the stream delivered, the entry's unpacked size
    const char* text;
    int column;
    uint8_t attr;
    uint16_t errors;
  } rows[] = {
      {"match", 0x1234, 0x1234, 500, 500, "Ok!", 71, 0x8A, 0},
      {"CRC differs", 0x1234, 0x1235, 500, 500, "BAD!", 70, 0x8C, 1},
      {"fewer bytes than the size", 0x1234, 0x1234, 499, 500, "BAD!", 70, 0x8C, 1},
      {"more bytes than the size", 0x1234, 0x1234, 501, 500, "BAD!", 70, 0x8C, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    progress_reset();
    stream->crc_result = r.result;
    stream->expected_crc = r.expected;
    stream->bytes_written = r.delivered;
    progress.unpacked_size = r.size;
    con_goto(1, 1);
    EXPECT_EQ(crc_verdict(), r.errors == 0);
    EXPECT_EQ(work_text(r.column, static_cast<int>(std::strlen(r.text))), r.text);
    EXPECT_EQ(screen_attr(work_col(r.column), work_row), r.attr);
    EXPECT_EQ(progress.error_count, r.errors);
    EXPECT_EQ(con_get_attr(), 0x8F);
  }
}

// A second is counted as 18 ticks, and the ticks left over are printed as the digit after the
// point: 45 ticks are 2 seconds and 9 ticks, shown as 2.9. The rate is d / c with the remainder
// printed after the point, so 300 / 290 gives 1 and remainder 10, shown as 1.10.
TEST_F(progress_lines, elapsed_figures_are_remainders_not_fractions) {
  struct row {
    uint32_t ticks, files;
    const char* text;
  } rows[] = {
      {9, 1, " 0.9 sec,  1.10 files/sec."},  // c = 90, d = 100
      {0, 1, " 0.0 sec"},                    // no rate for a run of no time
      {45, 3, " 2.9 sec,  1.10 files/sec."},  // 2 s and 9 ticks; c = 290, d = 300
      {18, 0, " 1.0 sec,  0.0 files/sec."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    con_clear();
    con_goto(1, 1);
    progress.files_processed = r.files;
    write_elapsed(r.ticks);
    EXPECT_EQ(work_text(1, 40), std::string(r.text) + std::string(40 - std::strlen(r.text), ' '));
  }
}

// The log is created in the current DOS directory, so the test moves into a temporary one first
// and returns at the end. The directory is shared by the whole process, and later tests would
// otherwise start from the wrong place.
TEST_F(progress_lines, log_file_gets_a_header_and_one_line_per_error) {
  test_support::temp_dir tmp;
  const std::string host = tmp.path();
  ASSERT_FALSE(host.empty());
  platform_init();
  const std::string before = dos_current_dir_slash();
  ASSERT_EQ(dos_chdir(dos_path_of_host(host).c_str()), 0);
  ASSERT_EQ(log_open(), 0);
  EXPECT_EQ(settings.log_enabled, 1);
  std::snprintf(progress.bare_name, sizeof progress.bare_name, "A.TXT");
  log_line("CRC failed (CRC BAD), incorrect password?");
  // An empty bare name makes log_line leave out the File column, as the third pattern below
  // expects.
  progress.bare_name[0] = '\0';
  log_line("Unable to open fileC:\\X.TXT");
  log_close();
  log_close();  // twice is harmless
  EXPECT_EQ(settings.log_enabled, 0);
  ASSERT_EQ(log_open(), 0);  // a second opening appends a second header
  log_close();
  dos_chdir(before.c_str());

  // DOS names are made in capitals on the host.
  std::ifstream in(host + "/ZEV_.LOG", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The 44 blanks are 28 + 3 + 12 + 1: two empty fields padded to their widths, and the blanks
  // written between and after them.
  const std::regex header(R"(\n TAQ Error Report  - \d\d-\d\d-\d{4}\n {44}\n)");  // "%28s   %12s " of two empty strings
  const std::regex file_line(R"( \d\d:\d\d:\d\d : File A\.TXT           CRC failed \(CRC BAD\), incorrect password\?\n)");
  const std::regex plain_line(R"( \d\d:\d\d:\d\d : Unable to open fileC:\\X\.TXT\n)");
  EXPECT_TRUE(std::regex_search(text, header)) << text;
  EXPECT_TRUE(std::regex_search(text, file_line)) << text;
  EXPECT_TRUE(std::regex_search(text, plain_line)) << text;
  const auto headers = std::distance(std::sregex_iterator(text.begin(), text.end(), header), std::sregex_iterator());
  EXPECT_EQ(headers, 2);
  // Only the two log_line calls count as errors; writing a header does not.
  EXPECT_EQ(progress.error_count, 2);
}

// The box waits for a key, and the probe source records the screen at the moment input is asked
// for, which is the only time the box is visible. After the call both the screen and the work
// window must be as before.
TEST_F(progress_lines, comment_box_shows_the_text_and_gives_the_screen_back) {
  const std::string before = screen_text();
  input_set_source(&probe_source);
  const char text[] = "Line one\r\nLine two";
  // The length leaves out the terminating zero, since the text is passed as bytes with a count.
  show_comment_text(reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
  ASSERT_TRUE(probe.taken);
  EXPECT_NE(probe.rows[1].find(" Comment File "), std::string::npos);
  EXPECT_EQ(cells(probe.rows[2], 2, 8), "Line one");
  EXPECT_EQ(cells(probe.rows[3], 2, 8), "Line two");
  EXPECT_NE(probe.rows[23].find(" Press A Key "), std::string::npos);
  EXPECT_EQ(screen_text(), before);
  // These limits count from 1, so 4 and 3 are the same corner as screen column 3 and work_row 2.
  int l, t, r, b;
  con_get_window(&l, &t, &r, &b);
  EXPECT_EQ(l, 4);
  EXPECT_EQ(t, 3);
  EXPECT_EQ(r, 77);
  EXPECT_EQ(b, 17);
}

}  // namespace
