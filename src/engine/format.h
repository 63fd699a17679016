// Fixed facts of the archive format: the 12-byte archive header, the 20-byte entry
// header, their check bytes and the continuation codes of split entries.
#pragma once
#include <cstdint>

constexpr char archive_signature[4] = {'W', 'U', 'M', 'P'};
constexpr uint8_t format_version = 10;     // shown as "1.0"
constexpr uint8_t lock_byte_unlocked = 100;  // any other value means locked
constexpr uint8_t entry_kind_bits = 3;       // bits 0-2 of every entry's flags
constexpr int archive_header_size = 12;
constexpr int entry_header_size = 20;
constexpr uint32_t middle_part_length = 1212;  // entry length of a code-3 part

enum continuation_code : uint8_t {
  continuation_whole = 0,   // the whole entry lies in this file
  continuation_last = 1,    // began in the previous volume, ends here
  continuation_first = 2,   // begins here, continues in the next volume
  continuation_middle = 3,  // began before, continues after (entry length 1212)
};

struct archive_header {
  char signature[4] = {'W', 'U', 'M', 'P'};
  uint8_t version = format_version;
  uint8_t enciphered = 0;       // packed data of every entry enciphered
  uint8_t commented = 0;        // first entry is the comment "COMMENT"
  uint8_t password_check = 0;   // enciphered check byte, 0 when not enciphered
  uint8_t volume_index = 0;     // 0 single file, else volume size index 1..10
  uint8_t lock = lock_byte_unlocked;
  uint8_t check = 0;            // header check byte
  uint8_t reserved = 0;
};

struct entry_header {
  uint8_t flags = entry_kind_bits;  // bits 0-2 kind (3), bits 3-5 continuation, 6-7 zero
  uint8_t reserved = 0;
  uint8_t name_length = 0;          // stored name bytes, 1..79
  uint8_t check = 0;                // entry check byte
  uint16_t time = 0;                // DOS packed time
  uint16_t date = 0;                // DOS packed date
  uint32_t unpacked_size = 0;       // bytes of the stored file
  uint32_t entry_length = 0;        // 20 + n + packed bytes in this file (see continuation)
  uint32_t crc = 0;                 // CRC-32 of the file's bytes
};

uint8_t header_check_byte(const archive_header& h);
uint8_t entry_check_byte(const entry_header& e);
void seal_header(archive_header& h);  // sets the check byte
void seal_entry(entry_header& e);     // sets the check byte
bool header_check_ok(const archive_header& h);
bool entry_check_ok(const entry_header& e);

inline uint8_t entry_continuation(const entry_header& e) { return (e.flags >> 3) & 7; }
inline void set_entry_continuation(entry_header& e, uint8_t code) {
  e.flags = static_cast<uint8_t>((e.flags & ~0x38) | ((code & 7) << 3));
}
// Bits 0-2 of the flags read as a signed 3-bit number must be 3.
inline bool entry_kind_ok(const entry_header& e) { return (e.flags & 7) == entry_kind_bits; }

// Little-endian byte images.
void header_to_bytes(const archive_header& h, uint8_t out[12]);
archive_header header_from_bytes(const uint8_t in[12]);
void entry_to_bytes(const entry_header& e, uint8_t out[20]);
entry_header entry_from_bytes(const uint8_t in[20]);
