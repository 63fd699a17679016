// Benchmark of the compression engine against zlib on real files of this machine:
// packing at each level (zlib tuned with the same match-finder parameters), decoding
// (zlib inflate), and CRC-32; prints MB/s of both sides and their ratio.
//
// Usage: engine_bench [file...]   (default: a text corpus from /usr/include and the
// largest shared libraries in /usr/lib)
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

using bytes = std::vector<uint8_t>;

struct memory_io {
  const bytes* in = nullptr;
  size_t in_pos = 0;
  bytes out;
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

bytes zlib_pack(const bytes& data, int level) {
  z_stream z{};
  deflateInit2(&z, level <= 2 ? 1 : 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const level_row& r = level_table[level];
  deflateTune(&z, r.good, r.lazy, r.nice, r.chain);
  bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

size_t zlib_unpack(const bytes& coded, bytes& out, bool with_crc) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(coded.data());
  z.avail_in = static_cast<uInt>(coded.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  size_t n = z.total_out;
  inflateEnd(&z);
  if (with_crc) crc32(0, out.data(), static_cast<uInt>(n));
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

struct sample {
  std::string name;
  bytes data;
};

void run(const sample& smp, engine_stream& s) {
  const bytes& data = smp.data;
  uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  std::printf("\n%s: %zu bytes\n", smp.name.c_str(), data.size());
  std::printf("%-10s %12s %12s %7s %10s %10s | %12s %12s %12s %7s\n", "level", "taq pack", "zlib pack", "ratio",
              "taq size", "zlib size", "taq unpack", "inflate", "infl+crc", "ratio");
  bytes out(data.size());
  for (int level = 0; level <= 7; level++) {
    bytes ours = taq_pack(s, data, level);
    bytes theirs = zlib_pack(data, level);
    if (taq_test(s, ours, crc) != crc) std::printf("  level %d: CRC MISMATCH\n", level);
    double p_ours = rate(data.size(), [&] { taq_pack(s, data, level); });
    double p_zlib = rate(data.size(), [&] { zlib_pack(data, level); });
    double u_ours = rate(data.size(), [&] { taq_test(s, ours, crc); });
    double u_zlib = rate(data.size(), [&] { zlib_unpack(theirs, out, false); });
    double u_zlib_crc = rate(data.size(), [&] { zlib_unpack(theirs, out, true); });
    std::printf("%-10d %9.1f MB/s %7.1f MB/s %7.2f %10zu %10zu | %7.1f MB/s %7.1f MB/s %7.1f MB/s %7.2f\n", level,
                p_ours, p_zlib, p_ours / p_zlib, ours.size(), theirs.size(), u_ours, u_zlib, u_zlib_crc,
                u_ours / u_zlib);
    std::fflush(stdout);
  }
  double c_ours = rate(data.size(), [&] { crc32_register(0xFFFFFFFF, data.data(), static_cast<uint32_t>(data.size())); });
  double c_zlib = rate(data.size(), [&] { crc32(0, data.data(), static_cast<uInt>(data.size())); });
  std::printf("CRC-32     %9.1f MB/s %7.1f MB/s %7.2f\n", c_ours, c_zlib, c_ours / c_zlib);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sample> samples;
  for (int i = 1; i < argc; i++) samples.push_back({argv[i], read_file(argv[i])});
  if (samples.empty()) {
    samples.push_back({"text (/usr/include/*.h)", text_corpus(8 << 20)});
    samples.push_back({"binary", binary_corpus(8 << 20)});
  }
  std::printf("zlib %s; pack: zlib level 1 (taq 0-2) or 9 (taq 3-7) with deflateTune of the taq level row,\n"
              "raw deflate, 32 KB window, memLevel 8; taq unpack includes its CRC-32, inflate does not\n",
              zlibVersion());
  auto s = engine_stream_create();
  for (const auto& smp : samples) run(smp, *s);
  return 0;
}
