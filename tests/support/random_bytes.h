// Reproducible random file contents for tests: the same length and seed always give
// the same bytes, so a failing case can be run again as it was.
#pragma once
#include <cstddef>
#include <random>
#include <string>

namespace test_support {

inline std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace test_support
