// Memory channels for the benchmark programs: the source read from a buffer, the
// archive written into a growable one.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Serves a channel's read, write and seek from memory, with the object itself passed as the
// context pointer. Reads copy from a borrowed vector, which must outlive them, and return 0 at its
// end. Writes fill an owned vector, and seek moves only the write position, so one object can be
// source and archive at once.
struct memory_io {
  const std::vector<uint8_t>* in = nullptr;
  size_t in_pos = 0;
  std::vector<uint8_t> out;
  size_t out_pos = 0;

  static int32_t read(void* c, void* buffer, uint32_t count) {
    auto* m = static_cast<memory_io*>(c);
    size_t n = std::min<size_t>(count, m->in->size() - m->in_pos);
    std::memcpy(buffer, m->in->data() + m->in_pos, n);
    m->in_pos += n;
    return static_cast<int32_t>(n);
  }
  static int32_t write(void* c, const void* data, uint32_t count) {
    auto* m = static_cast<memory_io*>(c);
    // Grows only past the end, so a write after seeking back overwrites in place.
    if (m->out_pos + count > m->out.size()) m->out.resize(m->out_pos + count);
    std::memcpy(m->out.data() + m->out_pos, data, count);
    m->out_pos += count;
    return static_cast<int32_t>(count);
  }
  static int32_t seek(void* c, int32_t offset, int origin) {
    auto* m = static_cast<memory_io*>(c);
    size_t base = origin == 0 ? 0 : origin == 1 ? m->out_pos : m->out.size();
    m->out_pos = base + offset;
    return static_cast<int32_t>(m->out_pos);
  }
};
