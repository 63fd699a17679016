// Fixed facts of an entry's coded stream, shared by the block coder and the decoder:
// the block types, the symbol classes with their extra bits, the fixed codes and the
// trailer that ends every block.
#pragma once
#include <cstdint>

// The byte after a block's symbol and match counts.
enum block_type : uint8_t {
  block_stored = 0,   // the covered bytes, unchanged, after a 16-bit count
  block_fixed = 1,    // symbols in the fixed codes below
  block_dynamic = 2,  // code-length sections, then symbols in the block's own codes
};

// Literal/length alphabet: 0-255 literals, then a match length L as
// length_symbol_base + ((L - 3) >> length_extra_bits) with the low bits sent after it.
constexpr uint32_t length_symbol_base = 256;
constexpr uint32_t length_extra_bits = 3;
// Distance alphabet: distance D as (D - 1) >> distance_extra_bits, low bits after it.
constexpr uint32_t distance_extra_bits = 8;

// The fixed literal/length code: 8 bits for 0-143, 9 for 144-255, 7 for 256-279 and
// 8 for 280-287, values assigned canonically.
constexpr uint32_t fixed_lit_nine_from = 144;
constexpr uint32_t fixed_lit_seven_from = 256;
constexpr uint32_t fixed_lit_eight_from = 280;
constexpr uint32_t fixed_lit_max_symbol = 287;
constexpr uint8_t fixed_lit_length(uint32_t symbol) {
  return symbol < fixed_lit_nine_from ? 8 : symbol < fixed_lit_seven_from ? 9 : symbol < fixed_lit_eight_from ? 7 : 8;
}
// The fixed distance code: symbols 0-127 in 7 bits, value = symbol. The decoder's
// table covers one place more (symbol 128, length 0, never matched).
constexpr uint32_t fixed_dist_symbols = 128;
constexpr uint8_t fixed_dist_length = 7;
constexpr uint32_t fixed_dist_lookup_max = 128;

// Every block but the empty final one ends in four bytes: last flag, 0, last flag,
// 0xFF. Read as little-endian words: trailer_first_word, then trailer_second_word.
constexpr uint16_t trailer_first_word(bool last) { return last ? 1 : 0; }
constexpr uint16_t trailer_second_word(bool last) { return static_cast<uint16_t>(0xFF00 | (last ? 1 : 0)); }
