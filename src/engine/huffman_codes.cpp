// Huffman code construction (a frequency-ordered merge with fixed tie-breaks, 15-bit
// length limit, canonical values) and the predictor-coded code-length sections.
//
// The rules describe the merge order as a sorted list with insertion by linear search,
// quadratic in the symbols used. The same order is kept here as one number per node, a
// sort of the symbols and a queue of internal nodes: O(n log n), the same tree.
#include <algorithm>
#include <cstring>

#include "engine/engine_internal.h"

namespace {

constexpr int max_length = 15;

// The merge order of the tree's nodes as one number. The rules keep the nodes in a list
// by frequency, each new node put before the first node of equal or greater frequency:
// among equal frequencies the node put in last comes first. Symbols go in in increasing
// order and internal nodes after them, numbered upward, so among equals the higher node
// number comes first. Keys are unique, so ordering by key is exactly the list's order.
constexpr uint32_t node_bits = 10;  // nodes 0..1023: symbols, then internal nodes
constexpr uint32_t node_key(uint32_t freq, uint32_t node) { return (freq << node_bits) | (1023 - node); }
constexpr uint32_t key_node(uint32_t key) { return 1023 - (key & 1023); }
constexpr uint32_t key_freq(uint32_t key) { return key >> node_bits; }

// Kraft sum in units of 2^-15: above 2^15 the code is over-subscribed.
uint32_t kraft_sum(const uint16_t* count) {
  uint32_t sum = 0;
  for (int l = 1; l <= max_length; l++) sum += static_cast<uint32_t>(count[l]) << (max_length - l);
  return sum;
}

// Moves lengths until the code fits in 15 bits: the largest length below 15 that has
// symbols gives one up, the next length gains two, length 15 loses one.
void length_limit(uint16_t* count) {
  while (kraft_sum(count) > (1u << max_length)) {
    int l = max_length - 1;
    while (l > 0 && count[l] == 0) l--;
    if (l == 0) break;  // cannot happen for at most 512 symbols
    count[l]--;
    count[l + 1] += 2;
    count[max_length]--;
  }
}

}  // namespace

void codes_assign(huffman_code& code, const uint16_t* length_count, uint32_t max_symbol) {
  uint16_t next[20];
  next[1] = 0;
  for (int b = 2; b < 20; b++) next[b] = static_cast<uint16_t>((next[b - 1] + length_count[b - 1]) * 2);
  for (uint32_t s = 0; s <= max_symbol; s++) {
    uint8_t n = code.length[s];
    if (n) code.value[s] = next[n]++;
  }
}

uint16_t code_build(engine_stream& st, const uint16_t* freq, uint32_t places,
                    const huffman_code& fixed, huffman_code& code) {
  engine_work& w = st.work;

  // 1. The used symbols in list order: least frequent first, higher symbol first among
  // equals.
  uint32_t* leaves = w.node_leaves;
  uint32_t used = 0, max_symbol = 0;
  for (uint32_t group = 0; group < places; group += 4) {
    uint64_t four;  // most places are empty, often in long runs: skip four at a time
    std::memcpy(&four, freq + group, sizeof four);
    if (four == 0) continue;
    for (uint32_t sym = group; sym < group + 4; sym++) {
      leaves[used] = node_key(freq[sym], sym);
      bool present = freq[sym] != 0;
      used += present;
      max_symbol = present ? sym : max_symbol;
    }
  }
  if (used == 0) return w.last_max_symbol;
  uint16_t* symbols = w.used_symbols;  // in increasing order, for the passes below
  for (uint32_t i = 0; i < used; i++) symbols[i] = static_cast<uint16_t>(key_node(leaves[i]));
  std::sort(leaves, leaves + used);
  for (uint32_t i = 0; i < used; i++) w.walk_order[i] = static_cast<uint16_t>(key_node(leaves[i]));

  // 2. Tree: merge the two front nodes into the next internal node until one is left.
  // The list is two sorted queues: the symbols, and the internal nodes, which are made in
  // order of non-decreasing frequency, so that a new one goes in at the back, before
  // the nodes of its own frequency. The front of the list is the smaller front.
  uint32_t root = places;
  if (used == 1) {
    w.node_parent[key_node(leaves[0])] = static_cast<int16_t>(root);
  } else {
    uint32_t* inner = w.node_inner;
    uint32_t next_leaf = 0, inner_front = 0, inner_back = 0;
    auto take_front = [&] {
      if (inner_front == inner_back || (next_leaf < used && leaves[next_leaf] < inner[inner_front]))
        return leaves[next_leaf++];
      return inner[inner_front++];
    };
    for (uint32_t k = places;; k++) {
      uint32_t a = take_front();
      uint32_t b = take_front();
      w.node_parent[key_node(a)] = w.node_parent[key_node(b)] = static_cast<int16_t>(k);
      if (next_leaf == used && inner_front == inner_back) {
        root = k;
        break;
      }
      // Frequencies cannot pass 16 bits: a block holds at most 32,768 symbols.
      uint32_t key = node_key((key_freq(a) + key_freq(b)) & 0xFFFF, k);
      uint32_t at = inner_back++;
      for (; at > inner_front && inner[at - 1] > key; at--) inner[at] = inner[at - 1];
      inner[at] = key;
    }
  }

  // 3. Lengths from the depths, clipped at 15; the estimates.
  uint8_t depth[1024];
  depth[root] = 0;
  for (uint32_t k = root; k-- > places;) depth[k] = static_cast<uint8_t>(depth[w.node_parent[k]] + 1);
  uint16_t* count = w.length_count;
  std::memset(count, 0, sizeof w.length_count);
  bool overflow = false;
  for (uint32_t i = 0; i < used; i++) {
    uint32_t sym = symbols[i];
    uint32_t f = freq[sym];
    uint32_t d = depth[w.node_parent[sym]] + 1u;
    if (d > max_length) {
      d = max_length;
      overflow = true;
    }
    code.length[sym] = static_cast<uint8_t>(d);
    count[d]++;
    st.work.dynamic_estimate += f * d;
    st.work.fixed_estimate += f * fixed.length[sym];
    uint32_t extra = places == lit_places ? (sym >= 256 ? 3 * f : 0) : 8 * f;
    st.work.dynamic_estimate += extra;
    st.work.fixed_estimate += extra;
  }

  // 4. Length limit, then the lengths given out again from the least frequent symbol up.
  if (overflow) {
    length_limit(count);
    uint32_t k = 0;
    for (int l = max_length; l >= 1; l--) {
      for (uint32_t n = count[l]; n > 0; n--, k++) {
        uint16_t sym = w.walk_order[k];
        uint32_t old = code.length[sym];
        if (old != static_cast<uint32_t>(l)) {
          st.work.dynamic_estimate += (static_cast<uint32_t>(l) - old) * freq[sym];
          code.length[sym] = static_cast<uint8_t>(l);
        }
      }
    }
  }

  // 5. Canonical values, as codes_assign gives them, over the used symbols only.
  uint16_t next[20];
  next[1] = 0;
  for (int b = 2; b < 20; b++) next[b] = static_cast<uint16_t>((next[b - 1] + count[b - 1]) * 2);
  for (uint32_t i = 0; i < used; i++) {
    uint32_t sym = symbols[i];
    code.value[sym] = next[code.length[sym]]++;
  }
  w.last_max_symbol = static_cast<uint16_t>(max_symbol);
  return static_cast<uint16_t>(max_symbol);
}

uint32_t predictor_pack(engine_stream& s, const uint8_t* input, uint32_t count, uint8_t* output) {
  uint8_t* table = s.work.predictor_table;
  std::memset(table, 0, predictor_table_size);
  uint32_t h = 0, in = 0, out = 0;
  while (in < count) {
    uint32_t flag_at = out++;
    uint8_t flag = 0;
    for (int k = 0; k < 8 && in < count; k++) {
      uint8_t c = input[in++];
      if (table[h] == c) {
        flag = static_cast<uint8_t>(flag | (1u << k));
      } else {
        table[h] = c;
        output[out++] = c;
      }
      h = ((h << 3) ^ c) & 0x7FB;
    }
    output[flag_at] = flag;
  }
  return out;
}

int predictor_unpack(engine_stream& s, const uint8_t* input, uint32_t count, uint8_t* output,
                     uint32_t limit) {
  uint8_t* table = s.work.predictor_table;
  std::memset(table, 0, predictor_table_size);
  uint32_t h = 0, in = 0, out = 0;
  int32_t remaining = static_cast<int32_t>(count);
  while (remaining > 0) {
    uint8_t flag = input[in++];
    for (int k = 0; k < 8 && remaining > 0; k++) {
      uint8_t c;
      if (flag & (1u << k)) {
        c = table[h];
      } else {
        c = input[in++];
        table[h] = c;
        remaining--;
      }
      output[out++] = c;
      if (out >= limit) return static_cast<int>(out) - 1;
      h = ((h << 3) ^ c) & 0x7FB;
    }
    remaining--;
  }
  return static_cast<int>(out) - 1;
}

void lengths_send(engine_stream& s, const huffman_code& code, uint32_t max_symbol) {
  uint32_t packed_count = max_symbol / 2 + 2;
  uint8_t* packed = s.work.packed_area;
  for (uint32_t i = 0; i < packed_count; i++)
    packed[i] = static_cast<uint8_t>((code.length[2 * i] << 4) | code.length[2 * i + 1]);
  uint32_t n = predictor_pack(s, packed, packed_count, s.work.coded_area);
  out_put_word(s, static_cast<uint16_t>(n));
  out_put_bytes(s, s.work.coded_area, n);
}

int lengths_read(engine_stream& s, uint32_t places) {
  uint32_t n = static_cast<uint32_t>(in_get_word(s));
  if (n > section_area_size) return -1;
  uint8_t* coded = s.work.coded_area;
  for (uint32_t i = 0; i < n; i++) {
    int b = in_get_byte(s);
    if (b < 0) return -1;  // the archive ended inside the section
    coded[i] = static_cast<uint8_t>(b);
  }
  std::memset(coded + n, 0, 16);  // the unpacker may look one byte past the section
  constexpr uint32_t limit = 2002;  // more than 2,001 bytes is refused anyway
  int e = predictor_unpack(s, coded, n, s.work.packed_area, limit);
  // Sections that say nothing, say too much, or reach past the alphabet are refused.
  if (e < 0 || e > 2000 || static_cast<uint32_t>(2 * e + 1) >= places) return -1;
  uint8_t* lengths = s.work.section_lengths;
  std::memset(lengths, 0, sizeof s.work.section_lengths);
  for (int i = 0; i <= e; i++) {
    lengths[2 * i] = static_cast<uint8_t>(s.work.packed_area[i] >> 4);
    lengths[2 * i + 1] = static_cast<uint8_t>(s.work.packed_area[i] & 0x0F);
  }
  return 2 * e;
}
