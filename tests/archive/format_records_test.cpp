// Tests of the archive header and entry header records: their byte images and the
// check bytes that decide whether a reader accepts them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/format.h"

namespace {

archive_header sample_header() {
  archive_header h;
  h.enciphered = 1;
  h.commented = 1;
  h.password_check = 0x5A;
  h.volume_index = 0;
  seal_header(h);
  return h;
}

entry_header sample_entry() {
  entry_header e;
  e.flags = 0x03;              // kind 3, whole entry
  e.name_length = 11;          // "NOTES\A.TXT"
  e.time = 0x6C21;             // 13:33:02
  e.date = 0x5A31;             // 2025-01-17
  e.unpacked_size = 123456;
  e.entry_length = 20 + 11 + 300;
  e.crc = 0x12345678;
  seal_entry(e);
  return e;
}

TEST(ArchiveHeader, ByteImageFieldByField) {
  const archive_header h = sample_header();
  uint8_t bytes[12];
  header_to_bytes(h, bytes);
  const uint8_t expected[12] = {
      'W', 'U', 'M', 'P',  // signature
      10,                  // format version, shown as "1.0"
      1,                   // enciphered
      1,                   // commented
      0x5A,                // password check byte
      0,                   // volume size index: a single-file archive
      100,                 // lock byte: not locked
      0x34,                // header check: (22*'W' + 7*10 + 11*1 + 5*1 + 23*0x5A + 29*0 + 78) mod 256
      0,                   // reserved
  };
  EXPECT_EQ(0, std::memcmp(bytes, expected, 12));
  const archive_header back = header_from_bytes(bytes);
  uint8_t again[12];
  header_to_bytes(back, again);
  EXPECT_EQ(0, std::memcmp(bytes, again, 12));
  EXPECT_TRUE(header_check_ok(back));
}

TEST(ArchiveHeader, CheckByteOfKnownHeaders) {
  const struct {
    const char* name;
    uint8_t enciphered, commented, password_check, volume_index, check;
  } rows[] = {
      {"plain", 0, 0, 0, 0, 0x0E},                 // (22*87 + 7*10 + 78) mod 256
      {"commented first volume of 1.44 M", 0, 1, 0, 8, 0xFB},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    archive_header h;
    h.enciphered = row.enciphered;
    h.commented = row.commented;
    h.password_check = row.password_check;
    h.volume_index = row.volume_index;
    EXPECT_EQ(header_check_byte(h), row.check);
  }
}

// Changes one byte of a sealed header's image and reads it back.
bool header_still_valid(int offset, uint8_t delta) {
  uint8_t bytes[12];
  header_to_bytes(sample_header(), bytes);
  bytes[offset] = static_cast<uint8_t>(bytes[offset] + delta);
  return header_check_ok(header_from_bytes(bytes));
}

TEST(ArchiveHeader, OnlyTheCheckedBytesBreakTheCheck) {
  const struct {
    int offset;
    bool valid;
  } rows[] = {
      {0, false}, {1, true}, {2, true}, {3, true},  // only the signature's first byte counts
      {4, false}, {5, false}, {6, false}, {7, false}, {8, false},
      {9, true},                                    // the lock byte: locking keeps the header valid
      {10, false}, {11, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("byte " + std::to_string(row.offset));
    EXPECT_EQ(header_still_valid(row.offset, 1), row.valid);
  }
  // Any lock value, not just one step away.
  for (int lock : {0, 1, 99, 101, 255}) {
    SCOPED_TRACE("lock " + std::to_string(lock));
    archive_header h = sample_header();
    h.lock = static_cast<uint8_t>(lock);
    EXPECT_TRUE(header_check_ok(h));
  }
}

TEST(EntryHeader, ByteImageIsLittleEndian) {
  const entry_header e = sample_entry();
  uint8_t bytes[20];
  entry_to_bytes(e, bytes);
  const uint8_t expected[20] = {
      0x03,                    // flags: kind 3, continuation 0
      0x00,                    // reserved
      11,                      // name length
      0x2F,                    // entry check, worked out by hand from the formula
      0x21, 0x6C,              // time
      0x31, 0x5A,              // date
      0x40, 0xE2, 0x01, 0x00,  // unpacked size 123456
      0x4B, 0x01, 0x00, 0x00,  // entry length 331
      0x78, 0x56, 0x34, 0x12,  // CRC-32
  };
  EXPECT_EQ(0, std::memcmp(bytes, expected, 20));
  const entry_header back = entry_from_bytes(bytes);
  EXPECT_EQ(back.flags, e.flags);
  EXPECT_EQ(back.name_length, e.name_length);
  EXPECT_EQ(back.check, e.check);
  EXPECT_EQ(back.time, e.time);
  EXPECT_EQ(back.date, e.date);
  EXPECT_EQ(back.unpacked_size, e.unpacked_size);
  EXPECT_EQ(back.entry_length, e.entry_length);
  EXPECT_EQ(back.crc, e.crc);
  EXPECT_TRUE(entry_check_ok(back));
}

TEST(EntryHeader, CheckReadsKindAndContinuationAsSigned3BitNumbers) {
  // check = (23a + 17c + 13n + 11t + 7d + 5s + 3L + K) mod 256, a and c signed 3-bit.
  const struct {
    const char* name;
    uint8_t flags;
    uint8_t check;
  } rows[] = {
      {"continuation 2 (a = 3, c = 2)", 0x13, 0x02},
      {"continuation 5 counts as -3", 0x2B, 0xAD},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    entry_header e;
    e.flags = row.flags;
    e.name_length = 7;
    e.time = 0x1234;
    e.date = 0x5678;
    e.unpacked_size = 1000;
    e.entry_length = 1047;
    e.crc = 0xDEADBEEF;
    EXPECT_EQ(entry_check_byte(e), row.check);
  }
}

TEST(EntryHeader, ContinuationCodeLivesInBits3To5) {
  entry_header e;
  for (uint8_t code : {continuation_whole, continuation_last, continuation_first, continuation_middle}) {
    SCOPED_TRACE(static_cast<int>(code));
    set_entry_continuation(e, code);
    EXPECT_EQ(entry_continuation(e), code);
    EXPECT_TRUE(entry_kind_ok(e));
    EXPECT_EQ(e.flags & 0xC7, 0x03);
  }
}

// Changes bits of one byte of a sealed entry's image and reads it back.
bool entry_still_valid(int offset, uint8_t xor_mask) {
  uint8_t bytes[20];
  entry_to_bytes(sample_entry(), bytes);
  bytes[offset] ^= xor_mask;
  return entry_check_ok(entry_from_bytes(bytes));
}

TEST(EntryHeader, OnlyTheLowBytesOfTheFieldsBreakTheCheck) {
  const struct {
    const char* name;
    int offset;
    uint8_t xor_mask;
    bool valid;
  } rows[] = {
      {"reserved byte 1", 1, 0xFF, true},
      {"bits 6-7 of the flags", 0, 0xC0, true},
      {"name length", 2, 0x01, false},
      {"kind bits of the flags", 0, 0x04, false},
      {"continuation bits of the flags", 0, 0x08, false},
      {"low byte of the time", 4, 0x01, false},
      {"high byte of the time", 5, 0xFF, true},
      {"low byte of the date", 6, 0x01, false},
      {"high byte of the date", 7, 0xFF, true},
      {"low byte of the size", 8, 0x01, false},
      {"upper bytes of the size", 9, 0xFF, true},
      {"top byte of the size", 11, 0x80, true},
      {"low byte of the length", 12, 0x01, false},
      {"upper bytes of the length", 13, 0xFF, true},
      {"low byte of the CRC", 16, 0x01, false},
      {"top byte of the CRC", 19, 0xFF, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(entry_still_valid(row.offset, row.xor_mask), row.valid);
  }
}

}  // namespace
