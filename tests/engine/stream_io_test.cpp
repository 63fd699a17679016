// Stream plumbing: CRC-32 register use, output chunks and partial writes, failures,
// source counting and progress, entry header writing and continuation codes.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

TEST(Crc, RegisterResetsAndRunsOn) {
  auto s = engine_stream_create();
  const char* a = "123456789";
  const char* b = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(crc_update(*s, nullptr, 0), 0u);
  EXPECT_EQ(s->crc_register, 0xFFFFFFFFu);
  EXPECT_EQ(crc_update(*s, a, 9), 0xCBF43926u);  // the check value of CRC-32
  bytes both(a, a + 9);
  both.insert(both.end(), b, b + std::strlen(b));
  EXPECT_EQ(crc_update(*s, b, static_cast<uint32_t>(std::strlen(b))), zlib_crc(both));
}

// The lengths step over each method's piece sizes (8, 16, 64 and 256 bytes) and their
// tails; the second half of each row continues from the register the first half left.
TEST(Crc, MatchesZlibAtEveryLengthAndAlignment) {
  bytes data = unique_triples(40000, 9);
  for (size_t start : {0, 1, 3, 7}) {
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 100, 127, 128, 129, 255, 256, 257, 271, 319, 320,
                     511, 512, 527, 1000, 4093, 32768, 39990}) {
      SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(n));
      uint32_t ours = crc32_register(0xFFFFFFFF, data.data() + start, static_cast<uint32_t>(n)) ^ 0xFFFFFFFF;
      EXPECT_EQ(ours, static_cast<uint32_t>(crc32(0, data.data() + start, static_cast<uInt>(n))));
      uint32_t half = crc32_register(0xFFFFFFFF, data.data() + start, static_cast<uint32_t>(n / 2));
      uint32_t whole = crc32_register(half, data.data() + start + n / 2, static_cast<uint32_t>(n - n / 2));
      EXPECT_EQ(whole ^ 0xFFFFFFFF, ours);
    }
  }
}

struct output_fixture {
  std::unique_ptr<engine_stream> s = engine_stream_create();
  mem_file archive;
  output_fixture() {
    archive.attach(s->archive);
    stream_reset(*s);
  }
};

TEST(Output, LeavesInChunksOf16384) {
  output_fixture f;
  for (uint32_t i = 0; i < 32768; i++) out_put_byte(*f.s, static_cast<uint8_t>(i * 7));
  EXPECT_EQ(out_flush(*f.s), 1);  // nothing left: no third, empty write
  EXPECT_EQ(f.archive.write_sizes, (std::vector<uint32_t>{16384, 16384}));
  EXPECT_EQ(f.s->bytes_written, 32768u);
  EXPECT_EQ(f.s->entry_coded_size, 32768u);
  for (uint32_t i = 0; i < 32768; i++) ASSERT_EQ(f.archive.data[i], static_cast<uint8_t>(i * 7));
}

TEST(Output, WordsStraddlingTheChunkMark) {
  output_fixture f;
  out_put_byte(*f.s, 0xAA);
  for (int i = 0; i < 8192; i++) out_put_word(*f.s, static_cast<uint16_t>(0x0102 + i));
  out_flush(*f.s);
  EXPECT_EQ(f.archive.write_sizes, (std::vector<uint32_t>{16384, 1}));
  // Byte 16,383 is the low byte of the last word, byte 16,384 its high byte.
  uint16_t last = static_cast<uint16_t>(0x0102 + 8191);
  ASSERT_EQ(f.archive.data.size(), 16385u);
  EXPECT_EQ(f.archive.data[16383], static_cast<uint8_t>(last));
  EXPECT_EQ(f.archive.data[16384], static_cast<uint8_t>(last >> 8));
}

TEST(Output, EmptyFlushChangesNothing) {
  output_fixture f;
  EXPECT_EQ(out_flush(*f.s), 1);
  EXPECT_TRUE(f.archive.write_sizes.empty());
  EXPECT_EQ(f.s->bytes_written, 0u);
}

TEST(Output, PartialWritesAreCompleted) {
  output_fixture f;
  f.archive.max_write = 1000;
  for (int i = 0; i < 5000; i++) out_put_byte(*f.s, static_cast<uint8_t>(i));
  out_flush(*f.s);
  EXPECT_EQ(f.archive.write_sizes, (std::vector<uint32_t>{5000, 4000, 3000, 2000, 1000}));
  ASSERT_EQ(f.archive.data.size(), 5000u);
  EXPECT_EQ(f.s->bytes_written, 5000u);
  EXPECT_FALSE(f.s->write_failed);
}

TEST(Output, WriteThatTakesNothingReportsFailure) {
  output_fixture f;
  int failures = 0;
  f.s->hooks.context = &failures;
  f.s->hooks.write_failure = [](void* c) { ++*static_cast<int*>(c); };
  f.archive.max_write = 0;
  for (int i = 0; i < 20000; i++) out_put_byte(*f.s, 1);  // keeps going after the failure
  out_flush(*f.s);
  EXPECT_EQ(failures, 2);
  EXPECT_TRUE(f.s->write_failed);
  EXPECT_EQ(f.s->bytes_written, 0u);
  EXPECT_EQ(f.s->output_count, 0u);
}

TEST(Output, VolumeWriterTakesTheChunksUnenciphered) {
  output_fixture f;
  bytes taken;
  f.s->hooks.context = &taken;
  f.s->hooks.coded_write = [](void* c, const uint8_t* d, uint32_t n) {
    static_cast<bytes*>(c)->insert(static_cast<bytes*>(c)->end(), d, d + n);
    return 0;
  };
  f.s->password_set = true;
  std::strcpy(f.s->password, "secret");
  f.s->volume_index = 2;
  cipher_key(*f.s);
  for (int i = 0; i < 100; i++) out_put_byte(*f.s, static_cast<uint8_t>(i));
  out_flush(*f.s);
  ASSERT_EQ(taken.size(), 100u);
  for (int i = 0; i < 100; i++) EXPECT_EQ(taken[i], i);
  EXPECT_TRUE(f.archive.data.empty());
  EXPECT_EQ(f.s->bytes_written, 100u);
}

TEST(Source, CountsChecksumsAndReportsEachChunk) {
  auto s = engine_stream_create();
  mem_file source;
  source.data = unique_triples(70000, 4);
  source.attach(s->source);
  struct seen {
    engine_stream* s;
    std::vector<std::pair<uint32_t, uint32_t>> counts;  // entry source size, bytes read
  } v{s.get(), {}};
  s->hooks.context = &v;
  s->hooks.progress = [](void* c, int kind) {
    auto* vv = static_cast<seen*>(c);
    EXPECT_EQ(kind, progress_add);
    vv->counts.push_back({vv->s->entry_source_size, vv->s->bytes_read});
  };
  stream_reset(*s);
  crc_update(*s, nullptr, 0);
  bytes buffer(40000);
  EXPECT_EQ(source_read(*s, buffer.data(), 40000), 40000);
  EXPECT_EQ(source_read(*s, buffer.data(), 40000), 30000);
  EXPECT_EQ(source_read(*s, buffer.data(), 40000), 0);
  // The progress display sees the new source size before bytes read catches up.
  EXPECT_EQ(v.counts, (std::vector<std::pair<uint32_t, uint32_t>>{{40000, 0}, {70000, 40000}}));
  EXPECT_EQ(s->crc_result, zlib_crc(source.data));
  EXPECT_EQ(s->bytes_read, 70000u);
}

struct header_case {
  const char* name;
  std::vector<int> modes;        // entry_finish modes in order
  uint8_t continuation;          // code of the last rewrite
  uint32_t expected_length;      // entry length field of the last rewrite
};

TEST(EntryHeader, ContinuationCodeAndLengthFollowTheModes) {
  // The volume byte count starts at 1000; entry_begin adds 20 + 8 for the name "DIR\\A.TX".
  const header_case cases[] = {
      {"whole", {1}, continuation_whole, 20 + 8 + 3},
      {"first part", {2}, continuation_first, 1000 + 28},
      {"middle part", {2, 2}, continuation_middle, middle_part_length},
      {"last part", {2, 1}, continuation_last, 1000 + 28},
      {"whole after a last part", {2, 1, 1}, continuation_whole, 20 + 8 + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = engine_stream_create();
    mem_file archive;
    archive.data = bytes(12, 0x11);  // an archive header already written
    archive.position = 12;
    archive.attach(s->archive);
    s->stored_path = "DIR\\A.TX";
    s->bare_name = "A.TX";
    s->entry_unpacked_size = 77;
    s->entry_time = 0x1234;
    s->entry_date = 0x2345;
    s->crc_result = 0xDEADBEEF;
    stream_reset(*s);
    s->volume_byte_count = 1000;
    entry_begin(*s);
    EXPECT_EQ(s->entry_position, 12);
    out_put_byte(*s, 1);
    out_put_byte(*s, 2);
    out_put_byte(*s, 3);
    out_flush(*s);
    for (int m : c.modes) entry_finish(*s, m);
    ASSERT_EQ(archive.data.size(), 12u + 20 + 8 + 3);
    EXPECT_EQ(archive.position, archive.data.size());  // back at the end
    entry_header e = entry_from_bytes(archive.data.data() + 12);
    EXPECT_EQ(entry_continuation(e), c.continuation);
    EXPECT_EQ(e.entry_length, c.expected_length);
    EXPECT_TRUE(entry_kind_ok(e));
    EXPECT_TRUE(entry_check_ok(e));
    EXPECT_EQ(e.name_length, 8);
    EXPECT_EQ(e.unpacked_size, 77u);
    EXPECT_EQ(e.time, 0x1234);
    EXPECT_EQ(e.date, 0x2345);
    EXPECT_EQ(e.crc, 0xDEADBEEFu);
    EXPECT_EQ(std::string(archive.data.begin() + 32, archive.data.begin() + 40), "DIR\\A.TX");
  }
}

TEST(EntryHeader, BareNameWhenNoStoredPathAndShortWritesReported) {
  auto s = engine_stream_create();
  mem_file archive;
  archive.attach(s->archive);
  s->stored_path = "";
  s->bare_name = "X.TXT";
  int shorts = 0;
  s->hooks.context = &shorts;
  s->hooks.header_short = [](void* c) { ++*static_cast<int*>(c); };
  stream_reset(*s);
  entry_begin(*s);
  EXPECT_EQ(archive.data.size(), 25u);
  EXPECT_EQ(archive.data[2], 5);
  EXPECT_EQ(shorts, 0);
  archive.max_write = 0;
  entry_begin(*s);
  EXPECT_EQ(shorts, 1);
}

}  // namespace

// The caller's progress hook may ask the entry to stop (the user's Cancel, a stop
// signal): packing reads no more source, decoding delivers no more windows and reads
// as damaged, so a half entry can never pass for a whole one.
TEST(StopRequest, EndsPackingAndDecodingAtTheNextChunk) {
  auto s = engine_stream_create();
  const bytes data = unique_triples(200000, 7);
  struct stop_after {
    engine_stream* s;
    int calls;
  } v{s.get(), 0};
  s->hooks.context = &v;
  s->hooks.progress = [](void* c, int) {
    auto* vv = static_cast<stop_after*>(c);
    if (++vv->calls == 1) vv->s->stop_requested = true;  // after the first chunk
  };
  pack_bytes(*s, data, 3);
  EXPECT_EQ(v.calls, 1);
  EXPECT_LT(s->entry_source_size, data.size());

  s->hooks.progress = nullptr;
  const packed_entry whole = pack_bytes(*s, data, 3);  // stream_reset forgets the request
  EXPECT_EQ(s->entry_source_size, data.size());
  v.calls = 0;
  s->hooks.progress = [](void* c, int) {
    auto* vv = static_cast<stop_after*>(c);
    if (++vv->calls == 1) vv->s->stop_requested = true;
  };
  const expanded e = expand_coded(*s, whole.coded, whole.header.crc);
  EXPECT_EQ(v.calls, 1);
  EXPECT_TRUE(e.damaged);
  EXPECT_LT(e.data.size(), data.size());
}
