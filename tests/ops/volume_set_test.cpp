// Tests of volume sets: the names of the volumes, splitting the coded output exactly at
// the limit, the next-volume question, the last volume number, write failures during a
// split, and reading: following a split file, searching back for its start, passing
// over it, and the two menus.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/test_archive_writer.h"
#include "engine/engine.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/select_files.h"
#include "ops/volumes.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/screen_fixture.h"
#include "support/random_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

// Console lines the operations print, as the plain presenter would hand them over.
std::vector<std::string> console;
void capture_line(const std::string& text) { console.push_back(text); }
presenter_ops capture_ops() {
  presenter_ops ops = *plain_presenter();
  ops.console_line = capture_line;
  return ops;
}
presenter_ops captured = capture_ops();

int count_lines_with(const std::string& text) {
  int n = 0;
  for (const std::string& line : console) n += line.find(text) != std::string::npos;
  return n;
}

bytes random_bytes(size_t n, unsigned seed) {
  const std::string s = test_support::random_bytes(n, seed);
  return bytes(s.begin(), s.end());
}

bytes read_dos_file(const std::string& dos_path) {
  bytes out;
  const int h = dos_open(dos_path.c_str(), open_read);
  if (h < 0) return out;
  uint8_t buffer[65536];
  for (int32_t n; (n = dos_read(h, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
  dos_close(h);
  return out;
}

entry_header entry_at(const bytes& file, size_t offset) { return entry_from_bytes(file.data() + offset); }

// A source file in memory for the engine.
struct mem_source {
  const bytes* data = nullptr;
  size_t position = 0;
  static int32_t read(void* ctx, void* buffer, uint32_t count) {
    auto* m = static_cast<mem_source*>(ctx);
    const size_t n = std::min<size_t>(count, m->data->size() - m->position);
    std::memcpy(buffer, m->data->data() + m->position, n);
    m->position += n;
    return static_cast<int32_t>(n);
  }
};

// Decoded output in memory.
struct mem_sink {
  bytes data;
  static int32_t write(void* ctx, const void* data, uint32_t count) {
    auto* m = static_cast<mem_sink*>(ctx);
    m->data.insert(m->data.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
    return static_cast<int32_t>(count);
  }
};

class VolumeSetTest : public ScreenTest {
 protected:
  test_archive::temp_dir dir;
  std::string first;  // DOS path of the first volume
  std::unique_ptr<engine_stream> stream = engine_stream_create();
  int output = -1;

  void SetUp() override {
    ScreenTest::SetUp();
    platform_init();
    reset_settings();
    catalogue_reset();
    selection_reset();
    progress_reset();
    faults_reset();
    console.clear();
    presenter_install(&captured);
    settings.command_line_mode = 1;
    first = dir.dos() + "\\ARC.TAQ";
  }
  void TearDown() override {
    volume_writer_stop();
    if (output >= 0) dos_close(output);
    faults_reset();
    catalogue_reset();
    presenter_install(nullptr);
    volume_free_space = dos_free_space;
    ScreenTest::TearDown();
  }

  std::string volume(const char* ext) const { return dir.dos() + "\\ARC." + ext; }

  // Creates the first volume with its header and starts the writer with `limit`.
  void start_set(uint8_t index, uint32_t limit = 0) {
    settings.volume_index = index;
    output = dos_create(first.c_str());
    ASSERT_GE(output, 0);
    archive_header h;
    h.volume_index = index;
    seal_header(h);
    uint8_t b[12];
    header_to_bytes(h, b);
    ASSERT_EQ(dos_write(output, b, 12), 12);
    engine_stream& s = *stream;
    s.level = 0;
    s.volume_index = index;
    s.archive = engine_channel{};
    s.archive.handle = output;
    volume_writer_start(s, first.c_str(), &output);
    if (limit) volume_writer.limit = limit;
  }

  // Packs `data` as the next entry under `name` through the engine.
  void pack(const char* name, const bytes& data) {
    engine_stream& s = *stream;
    mem_source source{&data, 0};
    stream_reset(s);
    s.source = engine_channel{};
    s.source.read = mem_source::read;
    s.source.ctx = &source;
    s.archive.handle = output;
    s.stored_path = "";
    s.bare_name = name;
    s.entry_unpacked_size = static_cast<uint32_t>(data.size());
    entry_compress(s);
  }

  // Starts an entry by hand: its record and name, as entry_compress begins.
  void begin_entry(const char* name) {
    engine_stream& s = *stream;
    stream_reset(s);
    s.stored_path = "";
    s.bare_name = name;
    s.entry_unpacked_size = 1;
    entry_begin(s);
  }
  void write_chunk(uint32_t n) {
    const bytes chunk(n, 0x5A);
    ASSERT_EQ(write_volumed(*stream, chunk.data(), n), 0);
    stream->entry_coded_size += n;
  }
  void finish_set() {
    volume_writer_stop();
    dos_close(output);
    output = -1;
  }
};

// ---- Names.

TEST(VolumeNames, NeighboursCarryAndBorrow) {
  struct row {
    const char* current;
    const char* next;      // "" when there is none
    const char* previous;  // "" when there is none
  } rows[] = {
      {"C:\\A\\ARC.TAQ", "C:\\A\\ARC.X00", ""},
      {"C:\\A\\ARC.X00", "C:\\A\\ARC.X01", "C:\\A\\ARC.TAQ"},
      {"C:\\A\\ARC.X09", "C:\\A\\ARC.X10", "C:\\A\\ARC.X08"},
      {"C:\\A\\ARC.X10", "C:\\A\\ARC.X11", "C:\\A\\ARC.X09"},
      {"C:\\A\\ARC.X99", "C:\\A\\ARC.100", "C:\\A\\ARC.X98"},
      {"C:\\A\\ARC.100", "C:\\A\\ARC.101", "C:\\A\\ARC.X99"},
      {"C:\\A\\ARC.199", "C:\\A\\ARC.200", "C:\\A\\ARC.198"},
      {"C:\\A\\ARC.200", "C:\\A\\ARC.201", "C:\\A\\ARC.199"},
      {"C:\\A\\ARC.999", "", "C:\\A\\ARC.998"},
      {"C:\\A.B\\ARC.X05", "C:\\A.B\\ARC.X06", "C:\\A.B\\ARC.X04"},
      {"C:\\A\\ARC.TXT", "", ""},
      {"C:\\A\\ARC", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.current);
    char out[volume_path_size] = {};
    EXPECT_EQ(adjacent_volume_name(r.current, volume_next, out), r.next[0] != 0);
    if (r.next[0]) {
      EXPECT_STREQ(out, r.next);
    }
    EXPECT_EQ(adjacent_volume_name(r.current, volume_previous, out), r.previous[0] != 0);
    if (r.previous[0]) {
      EXPECT_STREQ(out, r.previous);
    }
  }
  char out[volume_path_size];
  ASSERT_TRUE(adjacent_volume_name("C:\\A\\ARC.X42", volume_first, out));
  EXPECT_STREQ(out, "C:\\A\\ARC.TAQ");
}

TEST(VolumeNames, WritersCounter) {
  struct row {
    uint32_t counter;
    const char* name;  // "" when there is none
  } rows[] = {{0, "C:\\ARC.X00"}, {9, "C:\\ARC.X09"}, {99, "C:\\ARC.X99"}, {100, "C:\\ARC.100"},
              {200, "C:\\ARC.200"}, {998, "C:\\ARC.998"}, {999, "C:\\ARC.999"}, {1000, ""}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.counter);
    char out[volume_path_size] = {};
    EXPECT_EQ(volume_file_name("C:\\ARC.TAQ", r.counter, out), r.name[0] != 0);
    if (r.name[0]) {
      EXPECT_STREQ(out, r.name);
    }
  }
}

// ---- Writing.

TEST_F(VolumeSetTest, SplitsExactlyAtTheLimit) {
  // Limit 1000: a chunk that passes it fills the volume to exactly 1000 bytes after the
  // header; a chunk larger than a whole volume makes a middle part of length 1212.
  start_set(2, 1000);
  begin_entry("A");                // record 21 bytes
  write_chunk(600);                // 621
  write_chunk(2000);               // 379 here, 979 in X00, 642 left for X01
  entry_finish(*stream, 1);
  finish_set();

  const bytes v0 = read_dos_file(first), v1 = read_dos_file(volume("X00")), v2 = read_dos_file(volume("X01"));
  EXPECT_EQ(v0.size(), 12u + 1000u);
  EXPECT_EQ(v1.size(), 12u + 1000u);
  EXPECT_EQ(v2.size(), 12u + 21u + 642u);
  EXPECT_FALSE(dos_exists(volume("X02").c_str()));
  struct row {
    const bytes* file;
    uint8_t code;
    uint32_t length;
  } rows[] = {{&v0, continuation_first, 1000}, {&v1, continuation_middle, 1212}, {&v2, continuation_last, 21 + 642}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.length);
    const entry_header e = entry_at(*r.file, 12);
    EXPECT_TRUE(entry_check_ok(e));
    EXPECT_EQ(entry_continuation(e), r.code);
    EXPECT_EQ(e.entry_length, r.length);
    const archive_header h = header_from_bytes(r.file->data());
    EXPECT_TRUE(header_check_ok(h));
    EXPECT_EQ(h.volume_index, 2);
    EXPECT_EQ(h.commented, 0);
    EXPECT_EQ(h.lock, lock_byte_unlocked);
  }
  EXPECT_EQ(count_lines_with(" Creating TAQ Volume Archive " + volume("X00")), 1);
  EXPECT_EQ(count_lines_with(" Creating TAQ Volume Archive " + volume("X01")), 1);
}

TEST_F(VolumeSetTest, RecordBegunNearTheLimitStandsOut) {
  // The second record starts 9 bytes before the limit; it is not compared with the limit,
  // and the next chunk splits at once with no data in this volume.
  start_set(2, 1000);
  begin_entry("A");
  write_chunk(970);  // 991
  entry_finish(*stream, 1);
  begin_entry("BB");  // 1013: past the limit
  write_chunk(100);
  entry_finish(*stream, 1);
  finish_set();

  const bytes v0 = read_dos_file(first), v1 = read_dos_file(volume("X00"));
  EXPECT_EQ(v0.size(), 12u + 1013u);
  const entry_header a = entry_at(v0, 12), b = entry_at(v0, 12 + 991);
  EXPECT_EQ(entry_continuation(a), continuation_whole);
  EXPECT_EQ(a.entry_length, 991u);
  EXPECT_EQ(entry_continuation(b), continuation_first);
  EXPECT_EQ(b.entry_length, 1013u);  // every byte of the volume after its header
  const entry_header last = entry_at(v1, 12);
  EXPECT_EQ(entry_continuation(last), continuation_last);
  EXPECT_EQ(last.entry_length, 22u + 100u);
  EXPECT_EQ(v1.size(), 12u + 122u);
}

TEST_F(VolumeSetTest, EngineOutputRespectsTheFiftyKLimit) {
  // Real packing with -v2: every volume holds at most 51,200 bytes after its header
  // plus the record and name of an entry begun near the limit.
  start_set(2);
  const bytes big = random_bytes(130000, 1), small = random_bytes(3000, 2);
  pack("SMALL.BIN", small);
  pack("BIG.BIN", big);
  pack("AFTER.BIN", small);
  finish_set();
  const char* exts[] = {"TAQ", "X00", "X01"};
  for (const char* ext : exts) {
    SCOPED_TRACE(ext);
    const bytes v = read_dos_file(volume(ext));
    ASSERT_GE(v.size(), 12u);
    EXPECT_LE(v.size(), 12u + 51200u + 20u + 9u);
  }
  EXPECT_EQ(read_dos_file(volume("X00")).size(), 12u + 51200u);
  EXPECT_EQ(entry_continuation(entry_at(read_dos_file(volume("X00")), 12)), continuation_middle);
  EXPECT_FALSE(dos_exists(volume("X02").c_str()));
}

TEST_F(VolumeSetTest, FloppyQuestionAndAll) {
  // A and B are floppy drives: before each new volume "Create Next Volume ?" is asked
  // until All is answered; No lets the current file finish but packs nothing more.
  struct row {
    const char* label;
    const char* keys;  // the answers to the questions of three volume changes
    int abort_state;
    uint8_t assume_yes;
  } rows[] = {
      {"Yes each time", "\r\r\r", 0, 0},
      {"All at the first", "\t\t\r", 0, 1},
      {"No at the first", "\t\r\r\r", 1, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    test_archive::temp_dir floppy;
    setenv("TAQ_DRIVES", ("A=" + floppy.host()).c_str(), 1);
    platform_init();
    unsetenv("TAQ_DRIVES");
    selection_reset();
    settings.assume_yes = 0;
    input_test_mode();
    queue_text(r.keys);
    first = "A:\\X.TAQ";
    start_set(2, 1000);
    begin_entry("A");
    write_chunk(3500);  // three volume changes
    entry_finish(*stream, 1);
    finish_set();
    EXPECT_TRUE(dos_exists("A:\\X.X02"));
    EXPECT_EQ(selection.abort_state, r.abort_state);
    EXPECT_EQ(volume_writer.assume_yes, r.assume_yes != 0) << "an All answer holds for the rest of the add";
    EXPECT_EQ(settings.assume_yes, 0) << "and never for the next one";
    EXPECT_EQ(queued_events(), 0u) << "every answer was read";
    platform_init();
  }
}

TEST_F(VolumeSetTest, HardDiskNeverAsks) {
  input_test_mode();
  queue_text("\t\r");  // would answer No if a question came
  start_set(2, 1000);
  begin_entry("A");
  write_chunk(2500);
  entry_finish(*stream, 1);
  finish_set();
  EXPECT_EQ(queued_events(), 2u);
  EXPECT_EQ(selection.abort_state, 0);
}

TEST_F(VolumeSetTest, StopsAfterTheNameWithExtension998) {
  // Limit 22 with a record of 21 bytes: one data byte per volume. After the name ...998
  // the box says no more than 1001 volumes and packing stops after the current file,
  // which still completes.
  start_set(2, 22);
  begin_entry("A");
  write_chunk(1000);
  EXPECT_EQ(selection.abort_state, 1);
  entry_finish(*stream, 1);
  finish_set();
  EXPECT_TRUE(dos_exists(volume("998").c_str()));
  EXPECT_FALSE(dos_exists(volume("999").c_str()));
  EXPECT_EQ(volume_writer.created.size(), 999u);
  EXPECT_EQ(entry_continuation(entry_at(read_dos_file(volume("998")), 12)), continuation_last);
  EXPECT_EQ(entry_continuation(entry_at(read_dos_file(volume("500")), 12)), continuation_middle);
}

TEST_F(VolumeSetTest, AutoSizeFromFreeSpace) {
  struct row {
    uint32_t free_bytes;
    uint32_t limit;
    bool too_little;
  } rows[] = {{1000000, 1000000 - 2048, false}, {4096, 2048, false}, {4095, 2047, true}, {1000, 0, true}};
  settings.volume_index = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.free_bytes);
    static uint32_t free_now;
    free_now = r.free_bytes;
    volume_free_space = [](int) { return free_now; };
    EXPECT_EQ(auto_volume_size("C:\\X.TAQ", settings.volume_index), r.too_little);
    EXPECT_EQ(volume_writer.limit, r.limit);
  }
  settings.volume_index = 2;
  EXPECT_FALSE(auto_volume_size("C:\\X.TAQ", settings.volume_index));
}

TEST_F(VolumeSetTest, AutoAsksAgainWhileTheDiskIsFull) {
  // The first volume is sized from 3000 free bytes; at the change the drive has too
  // little until the user has changed the disk twice.
  static int measured;
  measured = 0;
  volume_free_space = [](int) -> uint32_t { return ++measured <= 3 ? 3000u : 100000u; };
  input_test_mode();
  queue_text("\r\r\r\r");  // Ok of "Not Enough", then Yes, twice
  start_set(1);
  EXPECT_EQ(volume_writer.limit, 3000u - 2048u);
  begin_entry("A");
  write_chunk(2000);
  entry_finish(*stream, 1);
  finish_set();
  EXPECT_EQ(measured, 4);
  EXPECT_EQ(queued_events(), 0u);
  EXPECT_EQ(read_dos_file(first).size(), 12u + 952u);
}

TEST_F(VolumeSetTest, FailedWriteDuringSplitIsReported) {
  // Each write of a volume change fails in turn. The failure always reaches the
  // write-failure handler (which ends the program and removes the new set); once the
  // part's record is sealed, the volume left behind is complete.
  struct row {
    const char* label;
    uint32_t nth;           // the write that fails, counted from the chunk
    bool record_sealed;     // the first volume's part is complete
    size_t volumes_made;    // volumes after the first that were created
  } rows[] = {
      {"completing the part's record", 2, false, 0},
      {"header of the new volume", 3, true, 1},
      {"repeated record", 4, true, 1},
      {"repeated name", 5, true, 1},
      {"rest of the chunk", 6, true, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    static int failures;
    failures = 0;
    stream->hooks.write_failure = [](void*) { ++failures; };
    start_set(2, 1000);
    begin_entry("A");
    write_chunk(600);
    fault_fail_nth_write(r.nth, ENOSPC);  // 1 is the head of the chunk below
    const bytes chunk(600, 1);
    EXPECT_EQ(write_volumed(*stream, chunk.data(), 600), 1);
    EXPECT_EQ(failures, 1);
    faults_reset();
    const size_t made = volume_writer.created.size();
    finish_set();
    EXPECT_EQ(made, r.volumes_made);
    const bytes v0 = read_dos_file(first);
    ASSERT_EQ(v0.size(), 1012u);
    const entry_header e = entry_at(v0, 12);
    EXPECT_EQ(entry_check_ok(e) && entry_continuation(e) == continuation_first, r.record_sealed);
    remove_created_volumes();
    EXPECT_FALSE(dos_exists(volume("X00").c_str()));
    dos_delete(first.c_str());
  }
}

TEST_F(VolumeSetTest, VolumeThatCannotBeCreatedEndsWithStatusThree) {
  start_set(2, 1000);
  begin_entry("A");
  write_chunk(900);
  // A directory where the next volume should go: it cannot be created.
  ASSERT_EQ(dos_mkdir(volume("X00").c_str()), 0);
  const bytes chunk(500, 1);
  EXPECT_EXIT(
      {
        set_program_exit([](int status) { std::_Exit(status); });
        write_volumed(*stream, chunk.data(), 500);
      },
      ::testing::ExitedWithCode(3), "Abnormal program termination");
}

// ---- Reading.

class VolumeReadTest : public VolumeSetTest {
 public:
  // The stream set to decode the entry the walk read last into `sink`, reading on
  // across volumes.
  engine_stream& stream_on_walked_entry(mem_sink& sink) {
    engine_stream& s = *stream;
    stream_reset(s);
    s.hooks = engine_hooks{};
    s.archive = engine_channel{};
    s.archive.handle = archive_state.file;
    s.output = engine_channel{};
    s.output.write = mem_sink::write;
    s.output.ctx = &sink;
    s.deliver_mode = deliver_write;
    s.expected_crc = walk_state.entry.crc;
    s.read_cap = walk_state.entry.entry_length;
    s.archive_enciphered = false;
    dos_seek(archive_state.file, walk_state.entry_position + entry_header_size + walk_state.entry.name_length,
             seek_set);
    volume_reader_link(s);
    return s;
  }
  // Decodes the entry the walk read last, following it across volumes.
  bytes decode_here() {
    mem_sink sink;
    engine_stream& s = stream_on_walked_entry(sink);
    entry_expand(s);
    EXPECT_EQ(s.crc_result, s.expected_crc);
    return sink.data;
  }

 protected:
  bytes big = random_bytes(130000, 7), small = random_bytes(2000, 8), tail = random_bytes(60000, 9);

  // ARC.TAQ: SMALL.BIN, BIG.BIN (first) | X00: BIG (middle) | X01: BIG (last), TAIL.BIN
  // (first) | X02: TAIL (last), END.BIN.
  void make_set() {
    start_set(2);
    pack("SMALL.BIN", small);
    pack("BIG.BIN", big);
    pack("TAIL.BIN", tail);
    pack("END.BIN", small);
    finish_set();
    console.clear();
  }

  // Opens `path` and reads entries until `name`.
  void walk_to(const std::string& path, const char* name) {
    ASSERT_EQ(open_archive(path.c_str()), 1);
    ASSERT_EQ(begin_walk(false), 0);
    for (;;) {
      ASSERT_EQ(seek_next_entry(), 0);
      const int32_t position = dos_tell(archive_state.file);
      char found[catalogue_name_size] = {};
      ASSERT_EQ(read_entry(found), 0) << "no entry " << name;
      walk_state.entry_position = static_cast<uint32_t>(position);
      std::memcpy(walk_state.name, found, sizeof found);
      if (std::strcmp(found, name) == 0) return;
      step_next_offset(walk_state.entry.entry_length);
    }
  }
};

TEST_F(VolumeReadTest, FollowsASplitFileWithOneRestartPerChange) {
  make_set();
  walk_to(first, "BIG.BIN");
  EXPECT_EQ(walk_state.continuation, continuation_first);
  EXPECT_EQ(decode_here(), big);
  EXPECT_EQ(count_lines_with("Restarting from position"), 2);
  EXPECT_EQ(count_lines_with("from " + volume("X00")), 1);
  EXPECT_EQ(count_lines_with("from " + volume("X01")), 1);
  // The walk goes on behind the last part, in the volume where the file ended.
  EXPECT_TRUE(volume_moved_on());
  EXPECT_STREQ(archive_state.current_archive, volume("X01").c_str());
  char name[catalogue_name_size] = {};
  ASSERT_EQ(seek_next_entry(), 0);
  ASSERT_EQ(read_entry(name), 0);
  EXPECT_STREQ(name, "TAIL.BIN");
}

TEST_F(VolumeReadTest, MissingVolumeEndsTheFile) {
  make_set();
  ASSERT_EQ(dos_delete(volume("X00").c_str()), 0);
  walk_to(first, "BIG.BIN");
  mem_sink sink;
  engine_stream& s = stream_on_walked_entry(sink);
  input_test_mode();
  queue_key('\r');  // the error box
  entry_expand(s);
  EXPECT_LT(sink.data.size(), big.size());
  EXPECT_EQ(count_lines_with("Restarting"), 0);
  EXPECT_EQ(archive_state.file, -1);
}

TEST_F(VolumeReadTest, SearchesBackForTheStartOfAFile) {
  make_set();
  // The panel shows X01, whose first entry is the last part of BIG.BIN, begun in ARC.TAQ.
  walk_to(volume("X01"), "BIG.BIN");
  EXPECT_EQ(walk_state.continuation, continuation_last);
  ASSERT_EQ(find_entry_start("BIG.BIN"), 0);
  EXPECT_STREQ(archive_state.current_archive, first.c_str());
  EXPECT_EQ(walk_state.continuation, continuation_first);
  EXPECT_EQ(count_lines_with(" Searching in Volume " + volume("X00")), 1);
  EXPECT_EQ(count_lines_with(" Searching in Volume " + first), 1);
  const uint32_t position = walk_state.entry_position;
  EXPECT_EQ(count_lines_with(" Found file at position " + std::to_string(position) + ", in Volume " + first), 1);
  EXPECT_EQ(decode_here(), big);

  // TAIL.BIN began in X01: from X02 the search stops at once in X01.
  console.clear();
  walk_to(volume("X02"), "TAIL.BIN");
  ASSERT_EQ(find_entry_start("TAIL.BIN"), 0);
  EXPECT_STREQ(archive_state.current_archive, volume("X01").c_str());
  EXPECT_EQ(count_lines_with(" Searching in Volume "), 1);
  EXPECT_EQ(count_lines_with(" Found file at position "), 1);
  EXPECT_EQ(decode_here(), tail);
}

TEST_F(VolumeReadTest, PassesOverASplitFile) {
  make_set();
  walk_to(first, "BIG.BIN");
  ASSERT_EQ(skip_split_entry(), 0);
  EXPECT_TRUE(volume_moved_on());
  EXPECT_STREQ(archive_state.current_archive, volume("X01").c_str());
  char name[catalogue_name_size] = {};
  ASSERT_EQ(seek_next_entry(), 0);
  ASSERT_EQ(read_entry(name), 0);
  EXPECT_STREQ(name, "TAIL.BIN");
  EXPECT_EQ(count_lines_with(" Found file at position "), 1);

  // A whole entry is not a split file: nothing moves.
  walk_to(first, "SMALL.BIN");
  EXPECT_EQ(skip_split_entry(), 0);
  EXPECT_FALSE(volume_moved_on());
  EXPECT_STREQ(archive_state.current_archive, first.c_str());
}

TEST_F(VolumeReadTest, InsertedFilesOfALaterVolumeInTheShell) {
  // The panel shows ARC.X01: the end of BIG.BIN (begun in ARC.TAQ) and the start of
  // TAIL.BIN. Both are extracted whole, and the panel's volume is open again afterwards.
  make_set();
  settings.command_line_mode = 0;
  ASSERT_EQ(open_archive(volume("X01").c_str()), 1);
  ASSERT_EQ(read_archive_header(), 0);
  panel_reset();
  panel.view = archive_view;
  panel_entry parent;
  set_entry_name(parent, "..");
  set_entry_kind(parent, kind_directory);
  panel_append(parent);
  ASSERT_EQ(begin_walk(false), 0);
  panel_entry item;
  char name[catalogue_name_size] = {};
  while (enlist_entry(item, name, true) == 0) {
    set_entry_name(item, name);
    set_entry_selected(item, true);
    ++panel.selected_count;
    panel_append(item);
  }
  ASSERT_EQ(panel_count(), 3);
  dos_seek(archive_state.file, 12, seek_set);

  static VolumeReadTest* self;
  static std::vector<std::pair<std::string, bytes>> decoded;
  self = this;
  decoded.clear();
  const bool stopped = run_inserted_files(
      [](const char* stored) {
        decoded.emplace_back(stored, self->decode_here());
        return true;
      },
      "Abort Testing ?");
  EXPECT_FALSE(stopped);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].first, "BIG.BIN");
  EXPECT_EQ(decoded[0].second, big);
  EXPECT_EQ(decoded[1].first, "TAIL.BIN");
  EXPECT_EQ(decoded[1].second, tail);
  EXPECT_EQ(count_lines_with(" Searching in Volume " + volume("X00")), 1);
  EXPECT_EQ(count_lines_with(" Searching in Volume " + first), 1);
  EXPECT_EQ(count_lines_with(" Found file at position "), 1);
  EXPECT_STREQ(archive_state.current_archive, volume("X01").c_str());
  EXPECT_GE(archive_state.file, 0);
  for (const panel_entry& e : panel.entries) EXPECT_FALSE(entry_selected(e));
}

TEST_F(VolumeReadTest, UnableToFindAVolume) {
  make_set();
  ASSERT_EQ(open_archive(volume("X02").c_str()), 1);
  probe_then([] { queue_key('\r'); });
  EXPECT_EQ(open_adjacent_volume(volume_next), 1);
  ASSERT_TRUE(probe.taken);
  bool shown = false;
  for (const std::string& row : probe.rows) shown = shown || row.find(" Unable to find TAQ Volume ") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_EQ(archive_state.file, -1);
}

TEST_F(VolumeReadTest, QuestionMenuModes) {
  struct row {
    const char* label;
    const char* keys;
    int mode;
  } rows[] = {{"Enter", "\r", volume_mode_inserted}, {"Esc", "\x1b", -1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    input_test_mode();
    queue_text(r.keys);
    EXPECT_EQ(volume_question(), r.mode);
  }
  input_test_mode();
  queue_extended(scan_down);
  queue_key('\r');
  EXPECT_EQ(volume_question(), volume_mode_all);
}

TEST_F(VolumeReadTest, VolumeMenuSetsTheIndex) {
  settings.volume_index = 3;
  input_test_mode();
  queue_extended(scan_down);
  queue_key('\r');
  EXPECT_EQ(volume_menu(), 4);
  EXPECT_EQ(settings.volume_index, 4);
  input_test_mode();
  queue_key(27);
  EXPECT_EQ(volume_menu(), -1);
  EXPECT_EQ(settings.volume_index, 4);
}

}  // namespace
