// Byte images and check bytes of the archive and entry headers.
#include "engine/format.h"

#include <cstring>

namespace {

// Reads the low three bits as two's complement and ignores the rest, so shifted flags can be
// passed unmasked: 3 stays 3, 4 becomes -4, 7 becomes -1.
int signed3(int v) { return (v & 4) ? (v & 7) - 8 : (v & 7); }

// Storing byte by byte fixes the low-byte-first order on every host and lets p be unaligned.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The high half is widened before the shift; as a promoted int, a half of 0x8000 or more would not
// fit once moved up 16 bits.
uint32_t get32(const uint8_t* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }

}  // namespace

// The stored check is not an input, so sealing twice gives the same byte. A default header sums to
// 22*87 + 7*10 + 78 = 2062, which leaves 14.
uint8_t header_check_byte(const archive_header& h) {
  // The lock byte (9) and bytes 1-3 and 11 are deliberately left out.
  unsigned sum = 22u * static_cast<uint8_t>(h.signature[0]) + 7u * h.version + 11u * h.enciphered +
                 5u * h.commented + 23u * h.password_check + 29u * h.volume_index + 78u;
  return static_cast<uint8_t>(sum);
}

uint8_t entry_check_byte(const entry_header& e) {
  int a = signed3(e.flags);
  // Flags 0x3F give a = c = -1, a sum of -40 and so 216 from the flags alone; bits 6-7 never
  // count.
  int c = signed3(e.flags >> 3);
  // Unsigned wrap-around keeps only the low byte of every product, as the sum mod 256 does.
  uint32_t sum = static_cast<uint32_t>(23 * a + 17 * c) + 13u * e.name_length + 11u * e.time +
                 7u * e.date + 5u * e.unpacked_size + 3u * e.entry_length + e.crc;
  return static_cast<uint8_t>(sum);
}

void seal_header(archive_header& h) { h.check = header_check_byte(h); }
// Seal after the last change to a summed field, set_entry_continuation included, or entry_check_ok
// fails.
void seal_entry(entry_header& e) { e.check = entry_check_byte(e); }
bool header_check_ok(const archive_header& h) { return h.check == header_check_byte(h); }
bool entry_check_ok(const entry_header& e) { return e.check == entry_check_byte(e); }

// Writes check as it stands, so seal_header must come first.
void header_to_bytes(const archive_header& h, uint8_t out[12]) {
  std::memcpy(out, h.signature, 4);
  out[4] = h.version;
  out[5] = h.enciphered;
  out[6] = h.commented;
  out[7] = h.password_check;
  out[8] = h.volume_index;
  out[9] = h.lock;
  out[10] = h.check;
  out[11] = h.reserved;
}

archive_header header_from_bytes(const uint8_t in[12]) {
  archive_header h;
  std::memcpy(h.signature, in, 4);
  h.version = in[4];
  h.enciphered = in[5];
  h.commented = in[6];
  h.password_check = in[7];
  h.volume_index = in[8];
  h.lock = in[9];
  h.check = in[10];
  h.reserved = in[11];
  return h;
}

void entry_to_bytes(const entry_header& e, uint8_t out[20]) {
  out[0] = e.flags;
  out[1] = e.reserved;
  out[2] = e.name_length;
  out[3] = e.check;
  put16(out + 4, e.time);
  put16(out + 6, e.date);
  put32(out + 8, e.unpacked_size);
  put32(out + 12, e.entry_length);
  put32(out + 16, e.crc);
}

// Nothing is verified here: check keeps the byte as read, for entry_check_ok to compare.
entry_header entry_from_bytes(const uint8_t in[20]) {
  entry_header e;
  e.flags = in[0];
  e.reserved = in[1];
  e.name_length = in[2];
  e.check = in[3];
  e.time = get16(in + 4);
  e.date = get16(in + 6);
  e.unpacked_size = get32(in + 8);
  e.entry_length = get32(in + 12);
  e.crc = get32(in + 16);
  return e;
}
