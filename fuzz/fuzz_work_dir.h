// A private work directory for one fuzzing process, under $TMPDIR (else /tmp), removed
// when the process exits normally.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz_support {

inline std::string& work_dir_path() {
  static std::string path;
  return path;
}

// Makes the directory once; aborts when it cannot, since nothing could then be read.
inline const std::string& make_work_dir(const char* prefix) {
  std::string& path = work_dir_path();
  if (!path.empty()) return path;
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror(pattern.c_str());
    abort();
  }
  path = pattern;
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir_path(), ignored);
  });
  return path;
}

}  // namespace fuzz_support
