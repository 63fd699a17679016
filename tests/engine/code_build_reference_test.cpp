// Code construction against a plain transcription of its rules (a sorted linked list
// with insertion by linear search, lengths clipped at 15 and repaired one step at a time
// until the code fits), over random and real symbol counts: lengths, code values, max
// symbol and both estimates.
#include <gtest/gtest.h>

#include <random>

#include "engine_test_support.h"

namespace {

struct reference_result {
  std::vector<uint8_t> length;
  std::vector<uint16_t> value;
  uint32_t max_symbol = 0;
  uint32_t dynamic_estimate = 0, fixed_estimate = 0;
  bool limited = false;  // the 15-bit limit changed lengths
};

reference_result reference_build(const std::vector<uint16_t>& freq, const huffman_code& fixed) {
  const int places = static_cast<int>(freq.size());
  const int none = -1;
  std::vector<uint16_t> f(2 * places);
  std::vector<int> prev(2 * places, none), next(2 * places, none), parent(2 * places, none);
  int head = none;
  // Inserts k before the first node whose frequency is >= its own (at the end if none).
  auto insert = [&](int k) {
    int x = head, last = none;
    while (x != none && f[x] < f[k]) {
      last = x;
      x = next[x];
    }
    prev[k] = last;
    next[k] = x;
    if (last != none) next[last] = k;
    else head = k;
    if (x != none) prev[x] = k;
  };
  reference_result r;
  r.length.assign(places, 0);
  r.value.assign(places, 0);
  int used = 0;
  for (int s = 0; s < places; s++) {
    if (!freq[s]) continue;
    f[s] = freq[s];
    insert(s);
    used++;
    r.max_symbol = static_cast<uint32_t>(s);
  }
  const int first = head;
  int k = places, root;
  if (used == 1) {
    root = k;
    parent[head] = root;
  } else {
    for (;;) {
      int a = head, b = next[a];
      root = k++;
      parent[a] = parent[b] = root;
      f[root] = static_cast<uint16_t>(f[a] + f[b]);
      head = next[b];
      if (head == none) break;
      prev[head] = none;
      insert(root);
    }
  }
  uint16_t count[20] = {};
  int overflow = 0;
  for (int s = 0; s < places; s++) {
    if (!freq[s]) continue;
    int depth = 0;
    for (int x = s; x != root; x = parent[x]) depth++;
    if (depth > 15) {
      depth = 15;
      overflow++;
    }
    r.length[s] = static_cast<uint8_t>(depth);
    count[depth]++;
    r.dynamic_estimate += freq[s] * depth;
    r.fixed_estimate += freq[s] * fixed.length[s];
    uint32_t extra = places == static_cast<int>(lit_places) ? (s >= 256 ? 3 * freq[s] : 0) : 8 * freq[s];
    r.dynamic_estimate += extra;
    r.fixed_estimate += extra;
  }
  if (overflow) {
    r.limited = true;
    // Repaired until the code fits in 15 bits (counting clipped symbols alone would stop
    // too early for trees more than one level too deep and leave an over-full code).
    auto kraft = [&] {
      uint32_t sum = 0;
      for (int l = 1; l <= 15; l++) sum += static_cast<uint32_t>(count[l]) << (15 - l);
      return sum;
    };
    while (kraft() > (1u << 15)) {
      int l = 14;
      while (count[l] == 0) l--;
      count[l]--;
      count[l + 1] += 2;
      count[15]--;
    }
    // Walk the list from its first node along the next links, skipping internal nodes:
    // the symbols from the least frequent up.
    std::vector<int> order;
    for (int x = first; x != none; x = next[x])
      if (x < places) order.push_back(x);
    EXPECT_EQ(order.size(), static_cast<size_t>(used));
    size_t i = 0;
    for (int l = 15; l >= 1; l--)
      for (int n = count[l]; n > 0; n--, i++) {
        int s = order[i];
        if (r.length[s] != l) {
          r.dynamic_estimate += static_cast<uint32_t>((l - r.length[s]) * freq[s]);
          r.length[s] = static_cast<uint8_t>(l);
        }
      }
  }
  uint16_t nextv[20];
  nextv[1] = 0;
  for (int b = 2; b < 20; b++) nextv[b] = static_cast<uint16_t>((nextv[b - 1] + count[b - 1]) * 2);
  for (uint32_t s = 0; s <= r.max_symbol; s++)
    if (r.length[s]) r.value[s] = nextv[r.length[s]]++;
  return r;
}

// Returns whether the 15-bit limit had to act.
bool expect_same_code(engine_stream& s, const std::vector<uint16_t>& freq) {
  const uint32_t places = static_cast<uint32_t>(freq.size());
  const huffman_code& fixed = places == lit_places ? s.work.fixed_lit : s.work.fixed_dist;
  reference_result want = reference_build(freq, fixed);
  block_reset(s);
  huffman_code got{};
  uint16_t max_symbol = code_build(s, freq.data(), places, fixed, got);
  EXPECT_EQ(max_symbol, want.max_symbol);
  EXPECT_EQ(s.work.dynamic_estimate, want.dynamic_estimate);
  EXPECT_EQ(s.work.fixed_estimate, want.fixed_estimate);
  for (uint32_t sym = 0; sym < places; sym++) {
    EXPECT_EQ(got.length[sym], want.length[sym]) << "symbol " << sym;
    if (want.length[sym]) {
      EXPECT_EQ(got.value[sym], want.value[sym]) << "symbol " << sym;
    }
  }
  return want.limited;
}

TEST(CodeBuildReference, SameCodesAsTheSortedList) {
  auto s = engine_stream_create();
  fixed_codes_build(*s);
  std::mt19937 rng(2024);
  struct shape {
    const char* name;
    uint32_t places, used, max_freq;
    bool fibonacci;  // counts along the Fibonacci numbers: trees deeper than 15
  };
  const shape shapes[] = {
      {"few literals", lit_places, 5, 20, false},     {"many ties", lit_places, 200, 3, false},
      {"text-like", lit_places, 100, 2000, false},    {"all 288", lit_places, 288, 30000 / 288, false},
      {"deep literal", lit_places, 25, 2, true},      {"distances", dist_places, 60, 500, false},
      {"distance ties", dist_places, 127, 2, false},  {"deep distance", dist_places, 24, 2, true},
  };
  int limited = 0;
  for (const shape& sh : shapes) {
    for (int round = 0; round < 60; round++) {
      SCOPED_TRACE(std::string(sh.name) + " round " + std::to_string(round));
      std::vector<uint16_t> freq(sh.places, 0);
      uint32_t limit = sh.places == lit_places ? 288 : 128;
      uint32_t a = 1, b = 1;  // Fibonacci numbers for the deep shapes, with equal pairs
      for (uint32_t n = 0; n < sh.used; n++) {
        uint32_t sym = static_cast<uint32_t>(rng() % limit);
        uint32_t f = static_cast<uint32_t>(1 + rng() % sh.max_freq);
        if (sh.fibonacci && n < 21) {
          f = a;
          uint32_t c = a + b;
          a = b;
          b = c;
        }
        freq[sym] = static_cast<uint16_t>(std::min<uint32_t>(freq[sym] + f, 20000));
      }
      uint32_t total = 0;
      for (uint16_t f : freq) total += f;
      if (total > 32767) continue;  // more than a block can hold
      limited += expect_same_code(*s, freq);
    }
  }
  EXPECT_GT(limited, 20);  // the length limit was exercised
}

TEST(CodeBuildReference, SameCodesForRealBlocks) {
  // The symbol counts of real blocks: every block of a text and a binary file.
  auto s = engine_stream_create();
  bytes text = read_host_file("/usr/include/stdlib.h");
  bytes binary = read_host_file("/bin/ls", 200000);
  for (const auto& [name, data] : {std::pair{"text", text}, std::pair{"binary", binary}}) {
    for (int level : {0, 6}) {
      SCOPED_TRACE(std::string(name) + " level " + std::to_string(level));
      for (size_t start = 0; start < data.size(); start += 20000) {
        bytes piece(data.begin() + static_cast<long>(start),
                    data.begin() + static_cast<long>(std::min(data.size(), start + 20000)));
        std::vector<uint16_t> lit(lit_places, 0), dist(dist_places, 0);
        struct counts {
          std::vector<uint16_t>*lit, *dist;
        } c{&lit, &dist};
        s->hooks.context = &c;
        s->hooks.symbol_trace = [](void* ctx, uint16_t d, uint16_t v) {
          auto* k = static_cast<counts*>(ctx);
          if (d == 0) {
            (*k->lit)[v]++;
          } else {
            (*k->lit)[256 + (v >> 3)]++;
            (*k->dist)[(d - 1) >> 8]++;
          }
        };
        pack_bytes(*s, piece, level);
        s->hooks.symbol_trace = nullptr;
        fixed_codes_build(*s);
        expect_same_code(*s, lit);
        expect_same_code(*s, dist);
      }
    }
  }
}

}  // namespace
