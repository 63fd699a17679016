// Memory-backed channels and pack/unpack helpers shared by the engine tests.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/format.h"

using bytes = std::vector<uint8_t>;

// A growable in-memory file with a position; writes may be limited to test partial writes.
struct mem_file {
  bytes data;
  size_t position = 0;
  uint32_t max_write = 0xFFFFFFFF;  // bytes accepted per write call
  uint32_t max_read = 0xFFFFFFFF;   // bytes returned per read call
  std::vector<uint32_t> write_sizes;  // size asked for by each write call
  std::vector<uint32_t> read_sizes;   // size asked for by each read call

  static int32_t read(void* ctx, void* buffer, uint32_t count) {
    auto* f = static_cast<mem_file*>(ctx);
    f->read_sizes.push_back(count);
    size_t left = f->position < f->data.size() ? f->data.size() - f->position : 0;
    size_t n = std::min<size_t>({left, count, f->max_read});
    if (n) std::memcpy(buffer, f->data.data() + f->position, n);
    f->position += n;
    return static_cast<int32_t>(n);
  }
  static int32_t write(void* ctx, const void* data, uint32_t count) {
    auto* f = static_cast<mem_file*>(ctx);
    f->write_sizes.push_back(count);
    uint32_t n = std::min(count, f->max_write);
    if (f->position + n > f->data.size()) f->data.resize(f->position + n);
    if (n) std::memcpy(f->data.data() + f->position, data, n);
    f->position += n;
    return static_cast<int32_t>(n);
  }
  static int32_t seek(void* ctx, int32_t offset, int origin) {
    auto* f = static_cast<mem_file*>(ctx);
    int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(f->position) : static_cast<int64_t>(f->data.size());
    int64_t p = base + offset;
    if (p < 0) return -1;
    f->position = static_cast<size_t>(p);
    return static_cast<int32_t>(p);
  }
  void attach(engine_channel& c) {
    c.handle = -1;
    c.read = &mem_file::read;
    c.write = &mem_file::write;
    c.seek = &mem_file::seek;
    c.ctx = this;
  }
};

inline uint32_t zlib_crc(const bytes& b) {
  return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size())));
}

inline bytes read_host_file(const std::string& path, size_t limit = 1u << 22) {
  std::ifstream in(path, std::ios::binary);
  bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() > limit) b.resize(limit);
  return b;
}

inline bytes hex(const char* text) {
  bytes out;
  int nibble = -1;
  for (const char* p = text; *p; p++) {
    int v = (*p >= '0' && *p <= '9') ? *p - '0' : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
            : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

inline std::string to_hex(const bytes& b, size_t limit = 64) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size() && i < limit; i++) {
    if (i) s += ' ';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  if (b.size() > limit) s += " ...";
  return s;
}

// n pseudo-random bytes in which no 3-byte string occurs twice, so the match finder
// finds nothing and every byte is a literal; byte values are spread evenly.
inline bytes unique_triples(size_t n, uint32_t seed = 1) {
  std::vector<bool> seen(1u << 24);
  bytes out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    uint8_t b = static_cast<uint8_t>(x >> 16);
    if (out.size() >= 2) {
      uint32_t t = (static_cast<uint32_t>(out[out.size() - 2]) << 16) | (out.back() << 8) | b;
      if (seen[t]) continue;
      seen[t] = true;
    }
    out.push_back(b);
  }
  return out;
}

// One packed entry: its whole archive image (header, name, coded data) and the parts.
struct packed_entry {
  bytes archive;  // entry header + name + coded stream
  bytes coded;    // the coded stream alone
  entry_header header;
};

constexpr const char* test_entry_name = "T.BIN";

// With `threads`, packed by entry_compress_parallel instead of entry_compress; with
// `announced`, the size given to the engine differs from what the source holds.
inline packed_entry pack_bytes(engine_stream& s, const bytes& data, int level, const char* password = nullptr,
                               const parallel_pack_options* threads = nullptr, int64_t announced = -1) {
  mem_file source, archive;
  source.data = data;
  source.attach(s.source);
  archive.attach(s.archive);
  s.level = static_cast<uint8_t>(level);
  s.password_set = password != nullptr;
  std::memset(s.password, 0, sizeof s.password);
  if (password) std::strncpy(s.password, password, sizeof s.password - 1);
  s.volume_index = 0;
  s.stored_path = "";
  s.bare_name = test_entry_name;
  s.entry_unpacked_size = static_cast<uint32_t>(announced >= 0 ? announced : static_cast<int64_t>(data.size()));
  s.entry_time = 0x6000;
  s.entry_date = 0x2D56;
  stream_reset(s);
  if (threads) entry_compress_parallel(s, *threads);
  else entry_compress(s);
  packed_entry p;
  p.archive = archive.data;
  p.header = entry_from_bytes(archive.data.data());
  size_t start = entry_header_size + p.header.name_length;
  p.coded.assign(archive.data.begin() + static_cast<long>(start), archive.data.end());
  s.source = engine_channel{};
  s.archive = engine_channel{};
  return p;
}

inline bytes pack_coded(engine_stream& s, const bytes& data, int level) { return pack_bytes(s, data, level).coded; }

struct expanded {
  bytes data;
  uint32_t crc = 0;
  size_t consumed = 0;  // coded bytes taken by the decoder
  bool damaged = false;
};

// max_read: bytes each read of the archive returns at most (0: whatever is asked).
inline expanded expand_coded(engine_stream& s, const bytes& coded, uint32_t expected_crc,
                             const char* password = nullptr, bool enciphered = false, uint8_t check = 0,
                             uint32_t max_read = 0) {
  mem_file archive, output;
  archive.data = coded;
  if (max_read) archive.max_read = max_read;
  archive.attach(s.archive);
  output.attach(s.output);
  s.expected_crc = expected_crc;
  s.read_cap = 0;
  s.deliver_mode = deliver_write;
  std::memset(s.password, 0, sizeof s.password);
  if (password) std::strncpy(s.password, password, sizeof s.password - 1);
  s.password_set = password != nullptr;
  s.archive_enciphered = enciphered;
  s.archive_password_check = check;
  stream_reset(s);
  entry_expand(s);
  expanded e;
  e.data = output.data;
  e.crc = s.crc_result;
  e.consumed = s.bytes_read - (s.input_fill - s.input_position);
  e.damaged = s.decode_damaged;
  s.archive = engine_channel{};
  s.output = engine_channel{};
  s.archive_enciphered = false;
  return e;
}
