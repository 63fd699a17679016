// Benchmark of packing one large entry on many threads: time against thread count at
// one level, each result checked byte for byte against the one-thread entry.
//
// Usage: parallel_pack_bench [-m LEVEL] [-t 1,2,4,...] [-s SEGMENT_KB] [-c CHUNK_KB] [file]
// (-s and -c: the segment and chunk sizes; by default the engine's own choice).
// Without a file: the regular files under /usr/lib and /usr/share joined, 512 MB.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "memory_io.h"

namespace {

using bytes = std::vector<uint8_t>;


// Appends the regular files below dir to out, depth first, until it holds limit bytes. A directory
// that cannot be opened adds nothing.
void gather(const std::string& dir, bytes& out, size_t limit, int depth) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  // readdir promises no order; sorting joins the same tree into the same data on every run.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (out.size() >= limit) return;
    // Skips hidden names as well as "." and "..", which would otherwise send the recursion back
    // into this directory or up to its parent.
    if (n[0] == '.') continue;
    std::string path = dir + "/" + n;
    struct stat st;
    // lstat does not follow symbolic links, so they match neither branch below: no loops, and no
    // file read again through a link.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth < 6) {
      gather(path, out, limit, depth + 1);
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The check at the top of the loop keeps out.size() below limit here, so the subtraction
      // cannot wrap. With limit 100 and 90 bytes held, a 25-byte file gives its first 10.
      size_t take = std::min(b.size(), limit - out.size());
      out.insert(out.end(), b.begin(), b.begin() + static_cast<long>(take));
    }
  }
}

// Packs data as one entry in memory and returns the archive bytes. Only the compression call is
// timed, including the growth of the output buffer.
bytes pack(engine_stream& s, const bytes& data, int level, const parallel_pack_options& o, double& seconds) {
  memory_io io;
  io.in = &data;
  // The stream is reused from call to call, and its channels still point at the previous call's
  // io, which is gone; both are replaced before anything uses them.
  s.source = engine_channel{};
  s.archive = engine_channel{};
  s.source.read = &memory_io::read;
  s.source.ctx = &io;
  s.archive.write = &memory_io::write;
  s.archive.seek = &memory_io::seek;
  s.archive.ctx = &io;
  s.level = static_cast<uint8_t>(level);
  s.bare_name = "BIG.BIN";
  s.entry_unpacked_size = static_cast<uint32_t>(data.size());
  stream_reset(s);
  auto t0 = std::chrono::steady_clock::now();
  entry_compress_parallel(s, o);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return io.out;
}

}  // namespace

int main(int argc, char** argv) {
  int level = 3;
  std::vector<int> counts;
  std::string file;
  parallel_pack_options sizes;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "-m") && i + 1 < argc) {
      level = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-s") && i + 1 < argc) {
      // KB to bytes: 256 becomes 262144. A size not given keeps the default of
      // parallel_pack_options.
      sizes.segment_size = static_cast<uint32_t>(std::atoi(argv[++i])) << 10;
    } else if (!std::strcmp(argv[i], "-c") && i + 1 < argc) {
      sizes.chunk_size = static_cast<uint32_t>(std::atoi(argv[++i])) << 10;
    } else if (!std::strcmp(argv[i], "-t") && i + 1 < argc) {
      for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ",")) counts.push_back(std::atoi(p));
    } else {
      file = argv[i];
    }
  }
  if (counts.empty()) {
    int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    // Powers of two below the core count, then the count itself: 6 cores give 1, 2, 4, 6, and 8
    // cores give 1, 2, 4, 8 with no repeat.
    for (int t = 1; t < cores; t *= 2) counts.push_back(t);
    counts.push_back(cores);
  }
  bytes data;
  if (file.empty()) {
    size_t limit = 512u << 20;
    gather("/usr/lib", data, limit, 0);
    gather("/usr/share", data, limit, 0);
    file = "/usr/lib + /usr/share joined";
  } else {
    std::ifstream in(file, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::printf("%s: %zu bytes, level %d\n", file.c_str(), data.size(), level);
  auto s = engine_stream_create();
  bytes reference;
  double one = 0;
  for (int threads : counts) {
    double seconds = 0;
    parallel_pack_options o = sizes;
    o.threads = threads;
    bytes out = pack(*s, data, level, o, seconds);
    // The first count in the list supplies the bytes and the time that the later ones are compared
    // with.
    if (reference.empty()) {
      reference = out;
      one = seconds;
    }
    bool same = out == reference;
    std::printf("threads %2d: %7.2f s  %7.1f MB/s  %.3f x one thread  %zu bytes  %s\n", threads, seconds,
                static_cast<double>(data.size()) / seconds / 1e6, seconds / one, out.size(), same ? "same bytes" : "DIFFERENT BYTES");
    // A mismatch ends the run with a failing exit status, leaving the remaining counts untried.
    if (!same) return 1;
  }
  return 0;
}
