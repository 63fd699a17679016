// In-process tests of the archive comment: write_new_archive_header writing the header and the
// first entry "COMMENT", and show_comment decoding it into the " Comment File " box,
// one box and one wait per delivered chunk, with the screen looked at while it waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "engine/engine.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/add_files.h"
#include "ops/comments.h"
#include "ops/engine_link.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "support/temp_dir.h"

namespace {

// Watches the screen every time the program looks for input: each time a box shows
// `marker` and waits with no key queued, the screen is kept and `answer` queues the
// keys that close it (each wait takes its keys, so an empty queue with the marker up
// is a new wait). Gives up (input exhausted) after many empty looks, so a wait that
// never ends fails the test instead of hanging it.
struct box_watch {
  // Searched for in the text of the whole screen, so it has to be wording that stands there only
  // while the awaited box is open.
  std::string marker;
  // Must queue at least one key: with the queue still empty, the next look would record the same
  // box a second time.
  std::function<void()> answer = [] { queue_key(key_enter); };
  std::vector<std::vector<std::string>> seen;  // the screen, as 25 rows, at each box
  // Empty looks since the last box; a look that finds keys queued neither adds to it nor clears
  // it.
  int idle_looks = 0;
};
// Global because the input source is a plain function that is handed no pointer to a test's own
// data.
box_watch watch;

// Returns true while input may still come and false once it counts as exhausted.
bool watch_read(int) {
  // Keys already queued are left to be read first. Without this, a box still open with its answer
  // pending would be recorded again.
  if (queued_events() > 0) return true;
  if (screen_text().find(watch.marker) != std::string::npos) {
    std::vector<std::string> rows;
    for (int y = 0; y < screen_rows; ++y) rows.push_back(screen_text_row(y));
    watch.seen.push_back(rows);
    watch.answer();
    watch.idle_looks = 0;
    return true;
  }
  // Looks 1 to 1999 without a box or a key go on waiting; the 2000th reports the input as
  // exhausted.
  return ++watch.idle_looks < 2000;
}
const input_source_ops watch_source = {watch_read};

// `count` cells of a UTF-8 screen row from column x (rows come without trailing blanks).
std::string cells(const std::string& row, int x, int count) {
  std::string out;
  int col = 0;
  // `i` steps over bytes while `col` counts characters, since a frame character takes several
  // bytes but one screen column.
  for (size_t i = 0; i < row.size(); ++col) {
    const unsigned char c = static_cast<unsigned char>(row[i]);
    // The lead byte gives the length of the character: 0x41 is below 0x80 and takes 1 byte, 0xE2
    // lies between 0xE0 and 0xF0 and takes 3.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (col >= x && col < x + count) out += row.substr(i, len);
    i += len;
  }
  // Puts back the blanks the row came without. For the row "abc" with x = 2 and count = 3, the
  // loop above yields "c" and stops at column 3, and columns 3 and 4 add two blanks.
  while (col < x + count) {
    if (col++ >= x) out += ' ';
  }
  return out;
}

// Starts a fresh watch, so `seen` counts only the boxes from here on. The source stays installed
// until TearDown removes it; a later call replaces marker, answer and record.
void watch_for(const std::string& marker, std::function<void()> answer = [] { queue_key(key_enter); }) {
  watch = box_watch{};
  watch.marker = marker;
  watch.answer = std::move(answer);
  input_set_source(&watch_source);
}

// Each test stores a comment with make_commented, reopens the archive with open_for_reading if it
// is to be shown, and sets a watch just before the call whose boxes it counts.
class CommentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    host = tmp.path();
    platform_init();
    dos = dos_path_of_host(host);
    ASSERT_FALSE(dos.empty());
    reset_settings();
    // Settings, progress, catalogue, add state and screen are shared by the whole process, so each
    // test starts by resetting them.
    progress_reset();
    catalogue_reset();
    add_state_reset();
    video_reset();
    quiet = std::fopen("/dev/null", "w");
    plain_presenter_set_stream(quiet);  // console lines are looked at on the screen
    input_test_mode();
    screen_kit_reset();
    set_work_window();
    settings.command_line_mode = 1;
    link_engine_settings(linked_stream(), options_from_settings());
  }
  void TearDown() override {
    catalogue_reset();
    // make_commented leaves -1 here after its own close, so this closes only a handle that is
    // still open.
    if (add_state.output >= 0) dos_close(add_state.output);
    add_state_reset();
    input_set_source(nullptr);
    input_test_mode();
    reset_settings();
    // The presenter lets go of the stream before it is closed, so no console line can go to a
    // closed file.
    plain_presenter_set_stream(nullptr);
    if (quiet) std::fclose(quiet);
  }

  // The temporary stream closes at the end of the statement, so the bytes are all in the file
  // before the program opens it.
  void host_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(host + "/" + name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, which is why tests check the size
  // before they look at single bytes.
  std::string host_bytes(const std::string& name) const {
    std::ifstream in(host + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string in_dos(const std::string& name) const { return dos + "\\" + name; }

  // A new archive ARC.TAQ with the comment file `note` (which may be missing), made the
  // way the add operation makes one: created empty, then write_new_archive_header.
  int make_commented(const std::string& note, const std::string& password = "") {
    // Comment and password go into the settings first, because both calls of options_from_settings
    // below take their values from there.
    std::snprintf(settings.comment_path, sizeof settings.comment_path, "%s", in_dos(note).c_str());
    settings.comment_set = 1;
    settings.password_set = password.empty() ? 0 : 1;
    std::snprintf(settings.password, sizeof settings.password, "%s", password.c_str());
    link_engine_settings(linked_stream(), options_from_settings());
    const std::string arc = in_dos("ARC.TAQ");
    std::snprintf(add_state.archive, sizeof add_state.archive, "%s", arc.c_str());
    add_state.options = options_from_settings();
    if (add_state.move_flag) add_state.options.move_files = 1;
    add_state.output = dos_create(arc.c_str());
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // int does not allow.
    EXPECT_GE(add_state.output, 0);
    const int result = write_new_archive_header();
    // Writes out what the stream still buffers, which has to happen while the handle is open.
    out_flush(linked_stream());
    dos_close(add_state.output);
    // Both copies of the handle are cleared, so neither TearDown nor a later flush can touch a
    // file that has since been given the same number.
    add_state.output = -1;
    linked_stream().archive.handle = -1;
    return result;
  }

  // Opens ARC.TAQ as test and extract do, with `password` in force.
  void open_for_reading(const std::string& password = "") {
    settings.password_set = password.empty() ? 0 : 1;
    std::snprintf(settings.password, sizeof settings.password, "%s", password.c_str());
    // Drops the counts and the screen left by the storing, so the tests see only what the showing
    // adds.
    progress_reset();
    video_reset();
    set_work_window();
    ASSERT_EQ(open_archive(in_dos("ARC.TAQ").c_str()), 1);
    ASSERT_EQ(read_archive_header(), 0);
  }

  test_support::temp_dir tmp{"tqcm"};  // removed after TearDown, also when a test failed
  std::string host, dos;
  FILE* quiet = nullptr;
};

const std::string three_lines =
    "Backup of the accounts, week 51\r\n"
    "Restore with: taq x back\r\n"
    "Ask Ann before deleting\r\n";

// ---- Storing.

TEST_F(CommentTest, StoresTheFileAsTheFirstEntryNamedComment) {
  host_file("NOTE.TXT", three_lines);
  // Read through the DOS layer, so date and time come in the packed form the entry stores and
  // compare directly.
  dos_find_data note{};
  ASSERT_EQ(dos_stat(in_dos("NOTE.TXT").c_str(), &note), 0);
  EXPECT_EQ(make_commented("NOTE.TXT"), 0);

  const std::string bytes = host_bytes("ARC.TAQ");
  ASSERT_GT(bytes.size(), 32u);
  const archive_header h = header_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_TRUE(header_check_ok(h));
  EXPECT_EQ(h.commented, 1);
  EXPECT_EQ(h.lock, lock_byte_unlocked);
  const entry_header e = entry_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()) + 12);
  EXPECT_TRUE(entry_check_ok(e));
  // The name starts at 32: 12 bytes of archive header, then 20 bytes of entry header.
  EXPECT_EQ(bytes.substr(32, e.name_length), "COMMENT");
  EXPECT_EQ(e.unpacked_size, three_lines.size());
  EXPECT_EQ(e.date, note.date);
  EXPECT_EQ(e.time, note.time);
  // Standard CRC-32: the register starts with all bits set and is inverted at the end.
  EXPECT_EQ(e.crc, crc32_register(0xFFFFFFFF, three_lines.data(), uint32_t(three_lines.size())) ^ 0xFFFFFFFF);
  // The entry's length covers its own header, name and data, so adding the 12 header bytes must
  // give the file's size exactly.
  EXPECT_EQ(12u + e.entry_length, bytes.size()) << "nothing but the header and the comment";

  EXPECT_EQ(settings.comment_set, 1) << "the next new archive gets the same comment";
  EXPECT_FALSE(progress.showing);
  EXPECT_EQ(progress.error_count, 0);
  EXPECT_EQ(std::string(archive_state.current_archive), in_dos("ARC.TAQ"));
}

TEST_F(CommentTest, MoveModeNeverDeletesTheCommentFile) {
  host_file("NOTE.TXT", three_lines);
  // Move mode is on in both places, the running operation's flag and the setting, and both must
  // come through the storing unchanged.
  add_state.move_flag = true;
  settings.move_files = 1;
  make_commented("NOTE.TXT");
  EXPECT_TRUE(std::filesystem::exists(host + "/NOTE.TXT"));
  EXPECT_TRUE(add_state.move_flag) << "move mode goes on for the files that follow";
  EXPECT_EQ(settings.move_files, 1);
}

TEST_F(CommentTest, AFileThatCannotBeUsedMakesNoComment) {
  const struct {
    const char* name;
    const char* file;      // created with `content` when not null
    const char* content;
    size_t boxes;          // "Unable to open file" boxes shown
    uint16_t errors;       // errors counted (and logged)
  } rows[] = {
      {"missing file", nullptr, nullptr, 1, 1},
      {"empty file", "NOTE.TXT", "", 0, 0},
      {"a directory", nullptr, nullptr, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what the row before left, be it a file or a directory, so that the first row really
    // finds nothing.
    std::filesystem::remove_all(host + "/NOTE.TXT");
    if (row.file) host_file(row.file, row.content);
    if (std::string(row.name) == "a directory") std::filesystem::create_directory(host + "/NOTE.TXT");
    progress_reset();
    watch_for("Unable to open file");
    // An unusable comment file is no failure of the header: the result is still 0 and the archive
    // goes on without a comment.
    EXPECT_EQ(make_commented("NOTE.TXT"), 0);
    EXPECT_EQ(watch.seen.size(), row.boxes);
    if (!watch.seen.empty()) {
      std::string screen;
      for (const std::string& r : watch.seen[0]) screen += r + "\n";
      EXPECT_NE(screen.find(in_dos("NOTE.TXT")), std::string::npos) << screen;
    }
    EXPECT_EQ(progress.error_count, row.errors);
    EXPECT_EQ(settings.comment_set, 1) << "the setting stays for the next new archive";
    EXPECT_FALSE(progress.showing);
    const std::string bytes = host_bytes("ARC.TAQ");
    ASSERT_EQ(bytes.size(), 12u) << "the header alone";
    EXPECT_EQ(bytes[6], 0) << "comment flag";
    // The check must hold for the header as it finally stands, with the comment flag at 0.
    EXPECT_TRUE(header_check_ok(header_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()))));
  }
}

// ---- Showing.

TEST_F(CommentTest, ShowsTheTextInTheCommentBoxAndWaitsForAKey) {
  host_file("NOTE.TXT", three_lines);
  make_commented("NOTE.TXT");
  open_for_reading();
  // Set after open_for_reading, which resets the screen, so the only boxes recorded are those of
  // show_comment.
  watch_for(" Press A Key ", [] { queue_key('x'); });
  EXPECT_EQ(show_comment(false), 1);

  ASSERT_EQ(watch.seen.size(), 1u) << "one box for a short comment";
  const std::vector<std::string>& shown = watch.seen[0];
  EXPECT_NE(shown[1].find(" Comment File "), std::string::npos) << shown[1];
  EXPECT_NE(shown[23].find(" Press A Key "), std::string::npos) << shown[23];
  // The text window starts at column 3, row 3 (cells 2 and 2).
  EXPECT_EQ(cells(shown[2], 2, 32), "Backup of the accounts, week 51 ") << shown[2];
  // The text has 24 characters and 25 cells are compared: the blank after it shows that the CR
  // left no character on the screen.
  EXPECT_EQ(cells(shown[3], 2, 25), "Restore with: taq x back ") << shown[3];
  EXPECT_EQ(cells(shown[4], 2, 24), "Ask Ann before deleting ") << shown[4];
  EXPECT_EQ(queued_events(), 0u) << "the key was taken by the wait";

  EXPECT_EQ(screen_text().find(" Press A Key "), std::string::npos) << "the box is closed again";
  EXPECT_NE(screen_text().find(" Testing   Comment File "), std::string::npos) << screen_text();
  EXPECT_EQ(progress.files_processed, 1u) << "the comment counts as one file";
  EXPECT_EQ(progress.error_count, 0);
  EXPECT_FALSE(progress.showing);
  // The two agree only if the entry was decoded to its end and came out as it was stored.
  EXPECT_EQ(linked_stream().crc_result, linked_stream().expected_crc);
  EXPECT_NE(screen_text().find("Ok!"), std::string::npos) << screen_text();
}

TEST_F(CommentTest, ALongCommentIsShownChunkByChunk) {
  // 40,000 bytes are delivered as a 32,768-byte window and the rest: two boxes, two waits.
  std::string text;
  // Whole lines are added until the text reaches 40,000 bytes, then it is cut to exactly that,
  // leaving 40,000 - 32,768 = 7,232 bytes for the second box.
  for (int line = 0; text.size() < 40000; ++line) text += "line " + std::to_string(line) + " of the long note\r\n";
  text.resize(40000);
  host_file("NOTE.TXT", text);
  make_commented("NOTE.TXT");
  open_for_reading();
  // Both boxes carry the same marker. They count as two because the first wait takes its key, and
  // the empty queue then marks a new wait.
  watch_for(" Press A Key ", [] { queue_key(' '); });
  EXPECT_EQ(show_comment(true), 1);
  EXPECT_EQ(watch.seen.size(), 2u);
  EXPECT_EQ(progress.error_count, 0);
  EXPECT_EQ(linked_stream().crc_result, linked_stream().expected_crc);
}

TEST_F(CommentTest, LinuxLineEndsStartEachLineAtTheLeftEdge) {
  // The line ends differ on purpose: LF, CR LF, LF. "first line" is 10 characters long, so an LF
  // that only moved down would start the next line at cell 12 instead of 2.
  host_file("NOTE.TXT", "first line\nsecond line\r\nthird line\n");
  make_commented("NOTE.TXT");
  open_for_reading();
  watch_for(" Press A Key ");
  show_comment(false);
  ASSERT_EQ(watch.seen.size(), 1u);
  const std::vector<std::string>& shown = watch.seen[0];
  EXPECT_EQ(cells(shown[2], 2, 11), "first line ");
  EXPECT_EQ(cells(shown[3], 2, 12), "second line ") << "one line end for CR LF, not two";
  EXPECT_EQ(cells(shown[4], 2, 11), "third line ");
}

TEST_F(CommentTest, NothingHappensWithoutAComment) {
  host_file("A.TXT", "alpha\n");
  settings.comment_path[0] = '\0';
  // The named file does not exist, so the archive gets its header alone, with the comment flag at
  // 0.
  make_commented("MISSING.TXT");
  open_for_reading();
  // Clears the screen once more, so the search below can find only what show_comment itself draws.
  video_reset();
  set_work_window();
  EXPECT_EQ(show_comment(false), 0);
  EXPECT_EQ(screen_text().find("Reading commentary"), std::string::npos);
  EXPECT_EQ(progress.files_processed, 0u);
}

TEST_F(CommentTest, ADamagedFirstEntryIsReportedAndTheRunGoesOn) {
  host_file("NOTE.TXT", three_lines);
  make_commented("NOTE.TXT");
  {
    // Spoil the comment entry's check byte (byte 3 of the entry at offset 12).
    std::fstream f(host + "/ARC.TAQ", std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(15);
    const char check = char(f.get());
    // Reading the byte moved the position on to 16; this goes back to 15, and a file stream needs
    // a seek between a read and a write anyway.
    f.seekp(15);
    // XOR with a value other than zero changes the byte whatever it was, so the check is sure to
    // fail.
    f.put(char(check ^ 0x5A));
  }
  open_for_reading();
  watch_for(" ARCHIVE DAMAGED ? ");
  // Compared with the count before the call, so failures noted earlier in the process do not
  // matter.
  const int failures_before = outcome.failed;
  EXPECT_EQ(show_comment(false), 0);
  ASSERT_EQ(watch.seen.size(), 1u);
  std::string box;
  for (const std::string& r : watch.seen[0]) box += r + "\n";
  EXPECT_NE(box.find(" Bad Comment File "), std::string::npos) << box;
  EXPECT_NE(screen_text().find(" NOT OK !"), std::string::npos) << screen_text();
  EXPECT_GT(outcome.failed, failures_before) << "the run ends as a failure";
  EXPECT_EQ(progress.files_processed, 0u);
  EXPECT_FALSE(progress.showing);
  // Neither SetUp nor TearDown clears the outcome, so the failure provoked here would otherwise
  // stay for the tests that follow.
  reset_run_outcome();
}

TEST_F(CommentTest, CancelAtTheAbortQuestionSkipsTheShowing) {
  host_file("NOTE.TXT", three_lines);
  make_commented("NOTE.TXT");
  open_for_reading();
  watch_for("Abort Testing ?", [] {
    queue_key(key_tab);  // onto "Cancel"
    queue_key(key_enter);
  });
  // watch_read leaves this key to the poll. Once it is taken and the question is up with the queue
  // empty, the watch queues Tab and Enter.
  queue_key('q');  // a key waiting makes the poll ask
  EXPECT_EQ(show_comment(false), 0);
  EXPECT_EQ(watch.seen.size(), 1u);
  EXPECT_EQ(progress.files_processed, 0u);
  EXPECT_FALSE(progress.showing);
}

TEST_F(CommentTest, AnEncipheredCommentNeedsItsPassword) {
  host_file("NOTE.TXT", three_lines);
  make_commented("NOTE.TXT", "secret");
  const std::string bytes = host_bytes("ARC.TAQ");
  EXPECT_EQ(bytes[5], 1) << "enciphered flag";
  EXPECT_EQ(bytes.find("Backup"), std::string::npos);
  // The wrong password differs from the right one only in the case of its first letter, so case
  // has to count.
  const struct {
    const char* name;
    const char* password;
    size_t boxes;
    uint16_t errors;
  } rows[] = {
      {"the right password", "secret", 1, 0},
      {"a wrong password", "Secret", 0, 1},
      {"no password", "", 0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Also resets errors and screen, so a "BAD!" from the row before cannot be taken for this
    // row's.
    open_for_reading(row.password);
    // open_for_reading puts the password only into the settings; this hands it on to the engine
    // stream that decodes the comment.
    link_engine_settings(linked_stream(), options_from_settings());
    watch_for(" Press A Key ");
    // The result is 1 even with a wrong password, unlike a damaged entry or a cancelled run; only
    // the boxes, the error count and the screen tell the rows apart.
    EXPECT_EQ(show_comment(false), 1);
    EXPECT_EQ(watch.seen.size(), row.boxes) << "a wrong password decodes nothing";
    EXPECT_EQ(progress.error_count, row.errors) << "reported BAD! and logged";
    EXPECT_EQ(screen_text().find("BAD!") != std::string::npos, row.errors != 0) << screen_text();
  }
}

}  // namespace
