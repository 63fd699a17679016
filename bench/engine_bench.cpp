// Benchmark of the compression engine against zlib on real files of this machine:
// packing at each level (zlib tuned with the same match-finder parameters), decoding
// (zlib inflate, and libdeflate's decoder as the fastest yardstick), and CRC-32; prints
// MB/s of each side and the ratios.
//
// Usage: engine_bench [--pack | --unpack] [file...]   (default: a text corpus from
// /usr/include, the largest shared library in /usr/lib, the /usr/include headers one
// entry each, pieces of 20-140 bytes cut from them, and the headers of 1-3 KB in
// /usr/include and its subdirectories one entry each). --pack times packing only;
// --unpack times only our decoder and libdeflate's, at levels 0, 3 and 7: quicker runs
// while working on one side.
#include <dirent.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "memory_io.h"

namespace {

using bytes = std::vector<uint8_t>;

bool time_pack = true;    // cleared by --unpack
bool time_unpack = true;  // cleared by --pack

void attach(engine_channel& c, memory_io& m) {
  c.read = &memory_io::read;
  c.write = &memory_io::write;
  c.seek = &memory_io::seek;
  c.ctx = &m;
}

// Packs data as one entry; returns the coded stream (after the 20-byte header and name).
bytes taq_pack(engine_stream& s, const bytes& data, int level) {
  memory_io source, archive;
  source.in = &data;
  archive.out.reserve(data.size() + data.size() / 8 + 1024);
  attach(s.source, source);
  attach(s.archive, archive);
  s.level = static_cast<uint8_t>(level);
  s.bare_name = "BENCH.DAT";
  s.entry_unpacked_size = static_cast<uint32_t>(data.size());
  stream_reset(s);
  entry_compress(s);
  archive.out.resize(archive.out_pos);
  return bytes(archive.out.begin() + 20 + 9, archive.out.end());
}

uint32_t taq_test(engine_stream& s, const bytes& coded, uint32_t crc) {
  memory_io archive;
  archive.in = &coded;
  attach(s.archive, archive);
  s.deliver_mode = deliver_test;
  s.expected_crc = crc;
  stream_reset(s);
  entry_expand(s);
  return s.crc_result;
}

struct level_row {
  int good, lazy, nice, chain;
};
constexpr level_row level_table[8] = {{4, 4, 8, 4},     {4, 6, 16, 8},      {4, 10, 32, 32},
                                      {8, 16, 32, 40},  {8, 16, 128, 128},  {8, 32, 128, 1024},
                                      {32, 128, 258, 2048}, {32, 258, 258, 4096}};

// One zlib deflater per level, reset between entries (as an archiver packing many
// files would use it).
struct zlib_packer {
  z_stream z{};
  const level_row& row;
  explicit zlib_packer(int level) : row(level_table[level]) {
    deflateInit2(&z, level <= 2 ? 1 : 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  }
  ~zlib_packer() { deflateEnd(&z); }
  bytes pack(const bytes& data) {
    deflateReset(&z);  // which also restores the level's own parameters
    deflateTune(&z, row.good, row.lazy, row.nice, row.chain);
    bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    return out;
  }
};

struct zlib_unpacker {
  z_stream z{};
  zlib_unpacker() { inflateInit2(&z, -15); }
  ~zlib_unpacker() { inflateEnd(&z); }
  size_t unpack(const bytes& coded, bytes& out, bool with_crc) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(coded.data());
    z.avail_in = static_cast<uInt>(coded.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    size_t n = z.total_out;
    if (with_crc) crc32(0, out.data(), static_cast<uInt>(n));
    return n;
  }
};

// libdeflate decoding zlib's stream of the same data, with its own CRC-32 (the same work
// as ours: every byte decoded and checksummed).
size_t libdeflate_unpack(libdeflate_decompressor* d, const bytes& coded, bytes& out) {
  size_t n = 0;
  libdeflate_deflate_decompress(d, coded.data(), coded.size(), out.data(), out.size(), &n);
  libdeflate_crc32(0, out.data(), n);
  return n;
}

// Best of several timed runs of at least 0.2 s each; returns MB/s over `size` bytes.
double rate(size_t size, const std::function<void()>& work) {
  double best = 0;
  for (int run = 0; run < 3; run++) {
    auto start = std::chrono::steady_clock::now();
    int reps = 0;
    double elapsed;
    do {
      work();
      reps++;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 0.2);
    best = std::max(best, static_cast<double>(size) * reps / elapsed / 1e6);
  }
  return best;
}

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bytes text_corpus(size_t limit) {
  bytes all;
  for (const auto& path : list_dir("/usr/include")) {
    struct stat st;
    if (path.size() < 2 || path.compare(path.size() - 2, 2, ".h") != 0) continue;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bytes b = read_file(path);
    all.insert(all.end(), b.begin(), b.end());
    if (all.size() >= limit) break;
  }
  all.resize(std::min(all.size(), limit));
  return all;
}

bytes binary_corpus(size_t limit) {
  std::string best;
  off_t best_size = 0;
  for (const auto& path : list_dir("/usr/lib/x86_64-linux-gnu")) {
    struct stat st;
    if (path.find(".so") == std::string::npos || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_size > best_size && st.st_size <= 64 << 20) {
      best = path;
      best_size = st.st_size;
    }
  }
  bytes b = read_file(best);
  b.resize(std::min(b.size(), limit));
  std::printf("binary sample: %s\n", best.c_str());
  return b;
}

// A sample is one or more entries, each packed and unpacked on its own.
struct sample {
  std::string name;
  std::vector<bytes> entries;
  size_t size() const {
    size_t n = 0;
    for (const auto& e : entries) n += e.size();
    return n;
  }
};

// The .h files of /usr/include (and of its subdirectories, with `below`) of `smallest` to
// `largest` bytes, until they hold `limit` bytes.
std::vector<bytes> header_files(size_t limit, size_t smallest = 1, size_t largest = SIZE_MAX, bool below = false) {
  std::vector<std::string> dirs{"/usr/include"};
  if (below)
    for (const auto& path : list_dir("/usr/include")) {
      struct stat st;
      if (path.back() != '.' && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) dirs.push_back(path);
    }
  std::vector<bytes> files;
  size_t total = 0;
  for (const auto& dir : dirs) {
    for (const auto& path : list_dir(dir)) {
      struct stat st;
      if (path.size() < 2 || path.compare(path.size() - 2, 2, ".h") != 0) continue;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const size_t size = static_cast<size_t>(st.st_size);
      if (size < smallest || size > largest) continue;
      files.push_back(read_file(path));
      total += files.back().size();
      if (total >= limit) return files;
    }
  }
  return files;
}

// Pieces of 20 to 140 bytes cut from the headers: the small entries of a source tree.
std::vector<bytes> small_pieces(const std::vector<bytes>& files, size_t count) {
  std::vector<bytes> pieces;
  uint32_t x = 1997;
  for (const auto& f : files) {
    for (size_t at = 0; at + 140 <= f.size() && pieces.size() < count;) {
      x = x * 1103515245u + 12345u;
      size_t n = 20 + (x >> 16) % 121;
      pieces.emplace_back(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
      at += n * 7;
    }
  }
  return pieces;
}

template <typename F>
size_t total_of(const std::vector<bytes>& v, F f) {
  size_t n = 0;
  for (const auto& b : v) n += f(b);
  return n;
}

void run(const sample& smp, engine_stream& s) {
  const size_t size = smp.size();
  const size_t count = smp.entries.size();
  std::vector<uint32_t> crcs;
  size_t largest = 0;
  for (const auto& e : smp.entries) {
    crcs.push_back(static_cast<uint32_t>(crc32(0, e.data(), static_cast<uInt>(e.size()))));
    largest = std::max(largest, e.size());
  }
  std::printf("\n%s: %zu bytes in %zu entr%s\n", smp.name.c_str(), size, count, count == 1 ? "y" : "ies");
  std::printf("%-6s %11s %11s %6s %10s %10s | %11s %11s %11s %11s %6s %6s\n", "level", "taq pack", "zlib pack",
              "ratio", "taq size", "zlib size", "taq unpack", "inflate", "infl+crc", "libdeflate", "/zlib",
              "/libd");
  bytes out(largest + 64);
  libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
  zlib_unpacker zu;
  for (int level = 0; level <= 7; level++) {
    if (!time_pack && level != 0 && level != 3 && level != 7) continue;
    std::vector<bytes> ours, theirs;
    zlib_packer zp(level);
    for (size_t i = 0; i < count; i++) {
      ours.push_back(taq_pack(s, smp.entries[i], level));
      theirs.push_back(zp.pack(smp.entries[i]));
      if (taq_test(s, ours[i], crcs[i]) != crcs[i]) std::printf("  level %d entry %zu: CRC MISMATCH\n", level, i);
    }
    double p_ours = 0, p_zlib = 0, u_ours = 0, u_zlib = 0, u_zlib_crc = 0, u_libd = 0;
    if (time_pack) {
      p_ours = rate(size, [&] {
        for (const auto& e : smp.entries) taq_pack(s, e, level);
      });
      p_zlib = rate(size, [&] {
        for (const auto& e : smp.entries) zp.pack(e);
      });
    }
    if (time_unpack) {
      u_ours = rate(size, [&] {
        for (size_t i = 0; i < count; i++) taq_test(s, ours[i], crcs[i]);
      });
      if (time_pack) {
        u_zlib = rate(size, [&] {
          for (const auto& c : theirs) zu.unpack(c, out, false);
        });
        u_zlib_crc = rate(size, [&] {
          for (const auto& c : theirs) zu.unpack(c, out, true);
        });
      }
      u_libd = rate(size, [&] {
        for (const auto& c : theirs) libdeflate_unpack(ld, c, out);
      });
    }
    size_t ours_size = total_of(ours, [](const bytes& b) { return b.size(); });
    size_t theirs_size = total_of(theirs, [](const bytes& b) { return b.size(); });
    // A figure that was not timed prints as "-".
    auto rate_text = [](double r) {
      char t[24];
      if (r > 0) std::snprintf(t, sizeof t, "%6.1f MB/s", r); else std::snprintf(t, sizeof t, "%11s", "-");
      return std::string(t);
    };
    auto ratio_text = [](double a, double b) {
      char t[16];
      if (a > 0 && b > 0) std::snprintf(t, sizeof t, "%6.2f", a / b); else std::snprintf(t, sizeof t, "%6s", "-");
      return std::string(t);
    };
    std::printf("%-6d %s %s %s %10zu %10zu | %s %s %s %s %s %s\n", level, rate_text(p_ours).c_str(),
                rate_text(p_zlib).c_str(), ratio_text(p_ours, p_zlib).c_str(), ours_size, theirs_size,
                rate_text(u_ours).c_str(), rate_text(u_zlib).c_str(), rate_text(u_zlib_crc).c_str(),
                rate_text(u_libd).c_str(), ratio_text(u_ours, u_zlib).c_str(), ratio_text(u_ours, u_libd).c_str());
    std::fflush(stdout);
  }
  libdeflate_free_decompressor(ld);
  if (!time_pack || !time_unpack) return;
  double c_ours = rate(size, [&] {
    for (const auto& e : smp.entries) crc32_register(0xFFFFFFFF, e.data(), static_cast<uint32_t>(e.size()));
  });
  double c_zlib = rate(size, [&] {
    for (const auto& e : smp.entries) crc32(0, e.data(), static_cast<uInt>(e.size()));
  });
  std::printf("CRC-32 %6.1f MB/s %6.1f MB/s %6.2f (zlib's crc32)\n", c_ours, c_zlib, c_ours / c_zlib);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sample> samples;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--pack") == 0) {
      time_unpack = false;
    } else if (std::strcmp(argv[i], "--unpack") == 0) {
      time_pack = false;
    } else {
      samples.push_back({argv[i], {read_file(argv[i])}});
    }
  }
  if (samples.empty()) {
    samples.push_back({"text (/usr/include/*.h joined)", {text_corpus(8 << 20)}});
    samples.push_back({"binary", {binary_corpus(8 << 20)}});
    std::vector<bytes> headers = header_files(8 << 20);
    samples.push_back({"headers (/usr/include/*.h, one entry each)", headers});
    samples.push_back({"small entries (20-140 bytes cut from the headers)", small_pieces(headers, 20000)});
    samples.push_back({"entries of 1-3 KB (/usr/include/*.h and */*.h of that size, one entry each)", header_files(8 << 20, 1000, 3000, true)});
  }
  std::printf("zlib %s, libdeflate %s; pack: zlib level 1 (taq 0-2) or 9 (taq 3-7) with deflateTune of the\n"
              "taq level row, raw deflate, 32 KB window, memLevel 8, reset between entries; taq unpack and\n"
              "libdeflate include their CRC-32, inflate does not (infl+crc adds zlib's crc32)\n",
              zlibVersion(), LIBDEFLATE_VERSION_STRING);
  auto s = engine_stream_create();
  for (const auto& smp : samples) run(smp, *s);
  return 0;
}
