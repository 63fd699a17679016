// CRC-32 of ISO 3309 / ITU-T V.42 (the zip checksum), computed eight bytes at a time.
//
// Slicing-by-8: table k gives the CRC of a byte followed by k zero bytes, so eight
// lookups fold eight input bytes into the register at once. The result is the same as
// the byte-by-byte table method.
#include <cstring>

#include "engine/engine.h"

namespace {

struct crc_tables {
  uint32_t t[8][256];
};

constexpr crc_tables make_tables() {
  crc_tables c{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i;
    for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    c.t[0][i] = r;
  }
  for (uint32_t i = 0; i < 256; i++)
    for (int k = 1; k < 8; k++) c.t[k][i] = (c.t[k - 1][i] >> 8) ^ c.t[0][c.t[k - 1][i] & 0xFF];
  return c;
}

constexpr crc_tables tables = make_tables();

}  // namespace

uint32_t crc32_register(uint32_t reg, const void* data, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& t = tables.t;
  while (count >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= reg;
    reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count--) reg = t[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t crc_update(engine_stream& s, const void* data, uint32_t count) {
  if (!data) {
    s.crc_register = 0xFFFFFFFF;
    s.crc_result = 0;
    return 0;
  }
  s.crc_register = crc32_register(s.crc_register, data, count);
  s.crc_result = s.crc_register ^ 0xFFFFFFFF;
  return s.crc_result;
}
