// Fuzz target: the stream decoder in test mode over a memory channel, with the expected
// CRC-32, read cap, encipherment and password taken from the input's first bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/engine.h"

namespace {

// Input layout (a shorter input just runs with zeros for what is missing):
//   byte 0      bit 0 archive enciphered, bit 1 password set, bit 2 use the read cap
//   bytes 1-4   expected CRC-32, little-endian
//   bytes 5-8   read cap (entry length field), little-endian
//   byte 9      the archive header's password check byte
//   byte 10     password length, 0..15 (low four bits)
//   then        the password, then the coded stream
constexpr size_t parameter_size = 11;

struct memory_input {
  const uint8_t* data;
  size_t size;
  size_t position = 0;
};

int32_t read_memory(void* ctx, void* buffer, uint32_t count) {
  auto* in = static_cast<memory_input*>(ctx);
  size_t left = in->size - in->position;
  size_t n = count < left ? count : left;
  if (n) std::memcpy(buffer, in->data + in->position, n);
  in->position += n;
  return static_cast<int32_t>(n);
}

uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<engine_stream> stream = engine_stream_create();
  engine_stream& s = *stream;

  uint8_t head[parameter_size] = {};
  std::memcpy(head, data, size < parameter_size ? size : parameter_size);
  size_t at = size < parameter_size ? size : parameter_size;
  size_t password_length = head[10] & 15;
  if (password_length > size - at) password_length = size - at;

  std::memset(s.password, 0, sizeof s.password);
  std::memcpy(s.password, data + at, password_length);
  at += password_length;
  s.archive_enciphered = head[0] & 1;
  s.password_set = (head[0] & 2) != 0;
  s.expected_crc = le32(head + 1);
  s.read_cap = (head[0] & 4) ? le32(head + 5) : 0;
  s.archive_password_check = head[9];
  s.deliver_mode = deliver_test;
  s.volume_index = 0;

  memory_input in{data + at, size - at};
  s.archive = engine_channel{};
  s.archive.read = read_memory;
  s.archive.ctx = &in;
  s.output = engine_channel{};
  s.hooks = engine_hooks{};
  stream_reset(s);
  entry_expand(s);

  // Bounded work: every coded bit yields at most one symbol of at most 2,050 bytes, a
  // stored block at most 65,535; and reading past the end stops soon.
  const uint64_t coded = size - at;
  const uint64_t bound = (coded + 16) * 8 * 2050 + 65536 * (coded / 5 + 1);
  if (s.bytes_written > bound || s.work.input_overrun > 32) std::abort();
  s.archive = engine_channel{};
  return 0;
}
