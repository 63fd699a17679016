// The engine's work areas and internal state, held inside every engine_stream.
// Only the engine's own files touch these fields; callers use engine.h.
#pragma once
#include <cstdint>

// Sizes of the six work areas and of the pieces carved out of them.
constexpr uint32_t input_buffer_size = 32768 + 64;    // coded input / block symbols
constexpr uint32_t input_chunk = 32768;               // bytes per coded-input refill
constexpr uint32_t output_buffer_size = 16384 + 2048; // coded output with spare room
constexpr uint32_t output_chunk = 16384;              // coded output leaves in chunks of this size
constexpr uint32_t window_half = 32768;
constexpr uint32_t window_size = 65536;
// Zero bytes kept past the window: the match search may read up to 258 bytes beyond
// offset 65,535 once the source has ended; word-wide comparisons read a little more.
constexpr uint32_t window_pad = 272;
constexpr uint32_t hash_size = 32768;                 // 15-bit hashes
constexpr uint32_t chain_links_max = 4;               // links kept per position at most
constexpr uint32_t lit_places = 512;                  // literal/length code places
constexpr uint32_t dist_places = 256;                 // distance code places
constexpr uint32_t section_area_size = 3000;          // code-length section work areas
constexpr uint32_t predictor_table_size = 2047;
constexpr uint32_t max_block_symbols = 32767;
constexpr uint32_t max_block_matches = 32768;

constexpr uint32_t head_span_unknown = 0xFFFFFFFF;

// Primary decoding tables: the next `lookup_bits` bits index an entry holding the whole
// decode of a symbol (decoder.cpp gives the entry's layout); longer codes go through the
// canonical slow path.

constexpr int lit_lookup_bits = 11;
constexpr int dist_lookup_bits = 10;

// A Huffman code over up to 512 places: value and length (0 = unused) of each symbol.
struct huffman_code {
  uint16_t value[lit_places];
  uint8_t length[lit_places];
};

// The canonical description of a decoding code, for codes longer than the table bits.
struct decode_code {
  uint16_t count[16];          // symbols of each length 1..15
  uint16_t first_code[16];     // canonical value of the first code of each length
  uint16_t first_index[16];    // index in `symbols` of the first symbol of each length
  uint16_t symbols[lit_places];  // used symbols in canonical order (by length, then symbol)
  const uint32_t* table;       // primary table of decode entries, 0 = longer code or none
  uint8_t table_bits;          // lookup bits of the primary table
};

struct engine_work {
  // ---- The six work areas ----
  uint8_t input_buffer[input_buffer_size];   // coded input; while packing, the block's symbols
  uint8_t output_buffer[output_buffer_size]; // coded output
  uint16_t distance_buffer[32768];           // distance - 1 of each match of the block
  uint8_t window[window_size + window_pad];  // sliding window (packing) / output window (expanding)
  union {
    uint16_t chain[chain_links_max * hash_size];  // hash chains: per position, its next chain_links candidates (packing)
    uint32_t lit_lookup[hash_size / 2];      // literal/length lookup, then distance lookup (expanding)
  };
  uint16_t head[hash_size];                  // hash heads (packing)

  // ---- Match finder (parse state) ----
  uint8_t level;               // 0..7; 0-2 fast parse, 3-7 lazy parse
  uint16_t current_position;   // window offset of the next byte to parse
  uint16_t lookahead;          // valid bytes from current_position on
  uint16_t match_start;        // start of the last match found
  uint16_t previous_length;    // length of the match found one position back (lazy) or 2
  uint16_t hash;               // running 15-bit hash
  int32_t block_start;         // window offset where the current block began; < 0 once slid away
  bool end_of_source;          // the source returned 0
  uint16_t good_length;        // level parameters
  uint16_t lazy_limit;
  uint16_t nice_length;
  uint16_t chain_limit;
  uint8_t chain_links;         // links kept per position: 1 or 4 (by level)
  uint32_t window_origin;      // source offset of window[0]: 0, then 32,768 more at each slide
  uint32_t window_high;        // highest window offset written during this entry (exclusive)
  uint32_t window_dirty;       // highest window offset written by any entry, packed or unpacked (exclusive)
  uint32_t head_span;          // hash heads may be set only for the strings at window offsets below this;
                               // head_span_unknown after a slide or a decode

  // ---- Block coder ----
  uint8_t flag_bytes[4096];    // one bit per symbol, 1 for a match
  uint16_t symbol_count;       // symbols in the block
  uint16_t match_count;        // matches in the block
  uint16_t flag_index;         // next flag byte to store
  uint8_t flag_byte;           // flag byte being filled
  uint8_t flag_bit;            // its next bit
  uint16_t lit_freq[lit_places];
  uint16_t dist_freq[dist_places];
  huffman_code lit_code;       // block's literal/length code
  huffman_code dist_code;      // block's distance code (256 places used)
  huffman_code fixed_lit;      // fixed literal/length code (288 used), built with the stream
  huffman_code fixed_dist;     // fixed distance code (128 used), built with the stream
  uint32_t dynamic_estimate;   // bits
  uint32_t fixed_estimate;     // bits
  uint16_t last_max_symbol;    // max symbol returned by the last code_build

  // ---- Code construction work space ----
  uint32_t node_leaves[lit_places];  // used symbols as merge-order keys (frequency, node), sorted
  uint32_t node_inner[lit_places];   // internal nodes waiting to be merged, as keys, sorted
  int16_t node_parent[1024];   // internal node above each node (symbols, then internal nodes)
  uint16_t walk_order[lit_places];  // used symbols from least to most frequent
  uint16_t used_symbols[lit_places];  // used symbols in increasing order
  uint16_t length_count[20];   // symbols per length
  uint8_t packed_area[section_area_size + 16];   // lengths two per byte
  uint8_t coded_area[section_area_size + 16];    // predictor-coded section
  uint8_t predictor_table[predictor_table_size + 1];

  // ---- Cipher ----
  uint8_t rc4_state[256];
  uint8_t rc4_i;
  uint8_t rc4_j;

  // ---- Decoder ----
  uint16_t write_position;     // next window offset to write, 0..32,767
  uint16_t pending_count;      // bytes not yet delivered when the stream ends
  uint64_t bit_buffer;         // fetched bits, left-aligned
  uint32_t bit_available;      // bits in bit_buffer
  uint32_t words_fetched;      // 16-bit words fetched for the current bit section
  uint32_t bits_taken;         // bits taken from the current bit section
  uint32_t input_overrun;      // bytes asked for after the archive ran dry
  bool input_ended;            // in_refill found nothing more
  decode_code lit_decode;
  decode_code dist_decode;
  uint8_t section_lengths[lit_places + 8];  // code lengths read from a section
};
