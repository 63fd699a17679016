// A small archive writer for the extraction tests: real entries packed by the engine
// over memory channels, any stored name (unsafe ones too), and the field offsets that
// the tests damage on purpose.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/format.h"

namespace extract_test {

using bytes = std::vector<uint8_t>;

inline uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
inline uint16_t dos_time(int hours, int minutes, int seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

struct file_spec_row {
  std::string name;  // stored name as the archive holds it (may hold any byte but NUL)
  std::string data;  // the file's bytes (at least one)
  uint16_t date = dos_date(2003, 7, 14);
  uint16_t time = dos_time(9, 30, 44);
};

struct archive_options {
  int level = 3;
  bool commented = false;     // the first row is stored as the comment entry "COMMENT"
  std::string password;       // non-empty: enciphered archive
};

// Where each entry landed in the archive image.
struct entry_place {
  size_t header = 0;  // offset of its 20-byte header
  size_t data = 0;    // offset of its coded data
  size_t end = 0;     // offset just past it
};

struct built_archive {
  bytes image;
  std::vector<entry_place> places;
};

// A growable memory file the engine reads from or writes to.
struct memory_file {
  bytes data;
  size_t position = 0;
  static int32_t read(void* ctx, void* buffer, uint32_t count) {
    auto* f = static_cast<memory_file*>(ctx);
    const size_t n = std::min<size_t>(count, f->data.size() - std::min(f->position, f->data.size()));
    if (n) std::memcpy(buffer, f->data.data() + f->position, n);
    f->position += n;
    return static_cast<int32_t>(n);
  }
  static int32_t write(void* ctx, const void* data, uint32_t count) {
    auto* f = static_cast<memory_file*>(ctx);
    if (f->position + count > f->data.size()) f->data.resize(f->position + count);
    std::memcpy(f->data.data() + f->position, data, count);
    f->position += count;
    return static_cast<int32_t>(count);
  }
  static int32_t seek(void* ctx, int32_t offset, int origin) {
    auto* f = static_cast<memory_file*>(ctx);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(f->position) : static_cast<int64_t>(f->data.size());
    if (base + offset < 0) return -1;
    f->position = static_cast<size_t>(base + offset);
    return static_cast<int32_t>(f->position);
  }
  void attach(engine_channel& c) {
    c = engine_channel{};
    c.read = read;
    c.write = write;
    c.seek = seek;
    c.ctx = this;
  }
};

inline built_archive build_archive(const std::vector<file_spec_row>& files, const archive_options& options = {}) {
  std::unique_ptr<engine_stream> s = engine_stream_create();
  s->level = static_cast<uint8_t>(options.level);
  s->password_set = !options.password.empty();
  std::snprintf(s->password, sizeof s->password, "%s", options.password.c_str());
  memory_file archive;
  archive_header h;
  h.commented = options.commented ? 1 : 0;
  if (encryption_in_force(*s)) {
    h.enciphered = 1;
    h.password_check = password_check_byte(*s);
  }
  seal_header(h);
  archive.data.resize(archive_header_size);
  header_to_bytes(h, archive.data.data());
  archive.position = archive_header_size;
  built_archive out;
  for (size_t i = 0; i < files.size(); ++i) {
    const file_spec_row& f = files[i];
    memory_file source;
    source.data.assign(f.data.begin(), f.data.end());
    source.attach(s->source);
    archive.attach(s->archive);
    archive.position = archive.data.size();
    const std::string stored = options.commented && i == 0 ? std::string("COMMENT") : f.name;
    s->stored_path = "";
    s->bare_name = stored.c_str();
    s->entry_unpacked_size = static_cast<uint32_t>(f.data.size());
    s->entry_date = f.date;
    s->entry_time = f.time;
    stream_reset(*s);
    crc_update(*s, nullptr, 0);
    entry_place place;
    place.header = archive.data.size();
    entry_compress(*s);
    place.data = place.header + entry_header_size + stored.size();
    place.end = archive.data.size();
    out.places.push_back(place);
  }
  out.image = archive.data;
  return out;
}

// Replaces byte `index` of entry `entry`'s stored name (a NUL, say); the entry check
// byte does not cover the name, so the entry stays readable.
inline void patch_name_byte(built_archive& a, size_t entry, size_t index, uint8_t value) {
  a.image[a.places[entry].header + entry_header_size + index] = value;
}

// Rewrites entry `entry`'s unpacked size (its check byte made to match), so the header
// reads as valid but promises another length than the data holds.
inline void set_unpacked_size(built_archive& a, size_t entry, uint32_t size) {
  uint8_t* at = a.image.data() + a.places[entry].header;
  entry_header e = entry_from_bytes(at);
  e.unpacked_size = size;
  seal_entry(e);
  entry_to_bytes(e, at);
}

inline void write_file(const std::string& host_path, const bytes& image) {
  std::ofstream(host_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// Printable contents for test files: `n` bytes that vary and repeat enough to be coded.
inline std::string sample_text(size_t n, unsigned seed) {
  std::string out;
  while (out.size() < n) out += "line " + std::to_string(out.size() * 31 + seed) + " of sample text\n";
  out.resize(n);
  return out;
}

}  // namespace extract_test
