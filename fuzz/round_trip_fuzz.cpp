// Fuzz target: packs its input at the level named by the first byte, unpacks the entry
// and requires the input back, then packs it again on the same stream and requires the
// very same archive bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/format.h"

namespace {

// A memory file with a position: the source while packing, the archive, the output.
struct memory_file {
  std::vector<uint8_t> data;
  size_t position = 0;
};

int32_t read_memory(void* ctx, void* buffer, uint32_t count) {
  auto* f = static_cast<memory_file*>(ctx);
  size_t left = f->position < f->data.size() ? f->data.size() - f->position : 0;
  size_t n = count < left ? count : left;
  if (n) std::memcpy(buffer, f->data.data() + f->position, n);
  f->position += n;
  return static_cast<int32_t>(n);
}

int32_t write_memory(void* ctx, const void* bytes, uint32_t count) {
  auto* f = static_cast<memory_file*>(ctx);
  if (f->position + count > f->data.size()) f->data.resize(f->position + count);
  if (count) std::memcpy(f->data.data() + f->position, bytes, count);
  f->position += count;
  return static_cast<int32_t>(count);
}

int32_t seek_memory(void* ctx, int32_t offset, int origin) {
  auto* f = static_cast<memory_file*>(ctx);
  const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f->position) : int64_t(f->data.size());
  const int64_t to = base + offset;
  if (to < 0) return -1;
  f->position = size_t(to);
  return static_cast<int32_t>(to);
}

engine_channel channel_of(memory_file& f) {
  engine_channel c;
  c.read = read_memory;
  c.write = write_memory;
  c.seek = seek_memory;
  c.ctx = &f;
  return c;
}

// The whole entry image (header, name, coded data) of `input` packed at `level`.
std::vector<uint8_t> pack(engine_stream& s, const uint8_t* input, size_t size, uint8_t level) {
  memory_file source, archive;
  source.data.assign(input, input + size);
  s.source = channel_of(source);
  s.archive = channel_of(archive);
  s.hooks = engine_hooks{};
  s.level = level;
  s.password_set = false;
  s.volume_index = 0;
  s.stored_path = "";
  s.bare_name = "F.BIN";
  s.entry_unpacked_size = static_cast<uint32_t>(size);
  s.entry_time = 0;
  s.entry_date = 0x21;  // 1 January 1980
  stream_reset(s);
  entry_compress(s);
  s.source = engine_channel{};
  s.archive = engine_channel{};
  return archive.data;
}

// The bytes the entry image unpacks to; aborts when the stream is refused as damaged or
// its CRC-32 differs from the header's.
std::vector<uint8_t> unpack(engine_stream& s, const std::vector<uint8_t>& image) {
  if (image.size() < size_t(entry_header_size)) std::abort();
  const entry_header header = entry_from_bytes(image.data());
  memory_file archive, output;
  archive.data = image;
  archive.position = size_t(entry_header_size) + header.name_length;
  s.archive = channel_of(archive);
  s.output = channel_of(output);
  s.hooks = engine_hooks{};
  s.password_set = false;
  std::memset(s.password, 0, sizeof s.password);
  s.archive_enciphered = false;
  s.archive_password_check = 0;
  s.expected_crc = header.crc;
  s.read_cap = 0;
  s.deliver_mode = deliver_write;
  s.volume_index = 0;
  stream_reset(s);
  entry_expand(s);
  if (s.decode_damaged || s.crc_result != header.crc) std::abort();
  s.archive = engine_channel{};
  s.output = engine_channel{};
  return output.data;
}

}  // namespace

// Input: byte 0 picks the level (its value modulo 8), the rest is the file to pack.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<engine_stream> stream = engine_stream_create();
  if (size == 0) return 0;
  const uint8_t level = data[0] % 8;
  const uint8_t* input = data + 1;
  const size_t input_size = size - 1;

  const std::vector<uint8_t> first = pack(*stream, input, input_size, level);
  const std::vector<uint8_t> back = unpack(*stream, first);
  if (back.size() != input_size || (input_size && std::memcmp(back.data(), input, input_size) != 0))
    std::abort();
  // What the stream did before must not show in the next entry's bytes.
  if (pack(*stream, input, input_size, level) != first) std::abort();
  return 0;
}
