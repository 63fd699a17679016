// Functions the engine's files share with each other and with the engine's tests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/block_format.h"
#include "engine/engine.h"

// ---- Stream plumbing ----
uint16_t source_read(engine_stream& s, uint8_t* buffer, uint32_t count);
void out_put_byte(engine_stream& s, uint8_t b);
// Two out_put_byte calls, low byte first; both bytes at once when the word cannot
// reach the 16,384 mark.
inline void out_put_word(engine_stream& s, uint16_t w) {
  if (s.output_count + 2u < output_chunk) {
    uint8_t* p = s.work.output_buffer + s.output_count;
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    s.output_count = static_cast<uint16_t>(s.output_count + 2);
    s.entry_coded_size += 2;
  } else {
    out_put_byte(s, static_cast<uint8_t>(w));
    out_put_byte(s, static_cast<uint8_t>(w >> 8));
  }
}
void out_put_bytes(engine_stream& s, const uint8_t* data, uint32_t count);
int in_refill(engine_stream& s);
int in_get_byte(engine_stream& s);
int in_get_word(engine_stream& s);
int window_deliver(engine_stream& s, uint32_t count);
// The round the decoder is writing, in the work area's window: its first byte, with the
// round before it in the 32,768 bytes below; window_deliver hands over from here.
inline uint8_t* round_start(engine_work& w) { return w.window + window_half; }

// ---- Cipher ----
void rc4_key(engine_stream& s, const uint8_t* key, uint32_t length);  // RC4 key schedule as published

// ---- Match finder ----
void match_begin(engine_stream& s, int level);
void parse_entry(engine_stream& s);
void window_fill(engine_stream& s);
// The parse set up at a step at source offset `position` of data[0..size) as one thread
// would have its window there, every string of the reach before it indexed; the lazy
// state is fresh. Needs position >= 65,536 and at least 65,536 bytes after it.
void match_begin_at(engine_stream& s, int level, const uint8_t* data, uint32_t size, uint32_t position);
// The parse with its symbols kept by a recorder instead of coded (parallel_parse.cpp):
// the recorder sees every step's state, may end the parse there, and takes the symbols.
struct parse_recorder;
bool recorder_step(parse_recorder& r, engine_stream& s, bool match_waiting, uint32_t match_length);
void recorder_tally(parse_recorder& r, uint16_t distance, uint16_t value, bool after_last_step);
void recorder_finish(parse_recorder& r, engine_stream& s);
void parse_recorded(engine_stream& s, parse_recorder& r);

// ---- Block coder ----
void block_reset(engine_stream& s);
void fixed_codes_build(engine_stream& s);  // engine_stream_create calls it; the codes never change
// Adds one symbol to the block: distance 0 and the byte for a literal, else distance
// 1..32,506 and length - 3. True when the block is full and must end now. Inline: the
// match finder calls it for every symbol.
inline bool tally_symbol(engine_stream& s, uint16_t distance, uint16_t value) {
  engine_work& w = s.work;
  if (s.hooks.symbol_trace) s.hooks.symbol_trace(s.hooks.context, distance, value);
  w.input_buffer[w.symbol_count++] = static_cast<uint8_t>(value);
  if (distance == 0) {
    w.lit_freq[value & 0xFF]++;
  } else {
    w.lit_freq[length_symbol_base + ((value & 0xFF) >> length_extra_bits)]++;
    w.dist_freq[(distance - 1) >> distance_extra_bits]++;
    w.distance_buffer[w.match_count++] = static_cast<uint16_t>(distance - 1);
    w.flag_byte = static_cast<uint8_t>(w.flag_byte | w.flag_bit);
  }
  w.flag_bit = static_cast<uint8_t>(w.flag_bit << 1);
  if ((w.symbol_count & 7) == 0) {
    w.flag_bytes[w.flag_index++] = w.flag_byte;
    w.flag_byte = 0;
    w.flag_bit = 1;
  }
  return w.symbol_count == max_block_symbols || w.match_count == max_block_matches;
}
void block_flush(engine_stream& s, const uint8_t* data, uint32_t stored_length, bool last);

// The bit section of a block, most significant bit first into 16-bit words. Pending
// bits live right-aligned in a 64-bit accumulator; once 32 are there the two words
// leave together, which gives the same words as gathering them 16 at a time. One
// writer per block. The output position is kept here and put back into the stream
// before any other output call and at the flush: the byte stores would otherwise make
// the compiler read the stream's counts again after every word.
struct bit_writer {
  engine_stream& s;
  uint64_t acc = 0;  // pending bits, right-aligned
  uint32_t n = 0;    // how many, 0..31 between calls
  uint8_t* const out = s.work.output_buffer;
  uint32_t count = s.output_count;  // s.output_count while this writer holds it; the bytes
                                    // past the stream's count are not yet in entry_coded_size

  // Appends the low `bits` bits of value (bits 1..31, value < 2^bits).
  inline void put(uint32_t value, uint32_t bits) {
    acc = (acc << bits) | value;
    n += bits;
    if (n >= 32) {
      n -= 32;
      put_words(static_cast<uint32_t>(acc >> n));
    }
  }
  // The flush word: the last bits moved to the top, zeros below. When the bits ended on
  // a word boundary, that full word has already gone out and is the flush word.
  void flush() {
    give_back();
    if (n >= 16) {
      n -= 16;
      out_put_word(s, static_cast<uint16_t>(acc >> n));
    }
    if (n) out_put_word(s, static_cast<uint16_t>(acc << (16 - n)));
    n = 0;
    count = s.output_count;
  }

 private:
  void give_back() {
    s.entry_coded_size += count - s.output_count;
    s.output_count = static_cast<uint16_t>(count);
  }
  // Two words, the high half of v first, each low byte first.
  inline void put_words(uint32_t v) {
    uint16_t first = static_cast<uint16_t>(v >> 16), second = static_cast<uint16_t>(v);
    if (count + 4u < output_chunk) {
      uint8_t* p = out + count;
      p[0] = static_cast<uint8_t>(first);
      p[1] = static_cast<uint8_t>(first >> 8);
      p[2] = static_cast<uint8_t>(second);
      p[3] = static_cast<uint8_t>(second >> 8);
      count += 4;
    } else {
      give_back();
      out_put_word(s, first);
      out_put_word(s, second);
      count = s.output_count;
    }
  }
};

// ---- Code construction and code-length sections ----
// Builds the code of one alphabet (places 512 or 256) and adds to the block estimates;
// returns the max symbol (or the last one returned when no symbol is used).
uint16_t code_build(engine_stream& s, const uint16_t* freq, uint32_t places,
                    const huffman_code& fixed, huffman_code& code);
void codes_assign(huffman_code& code, const uint16_t* length_count, uint32_t max_symbol);
void lengths_send(engine_stream& s, const huffman_code& code, uint32_t max_symbol);
// Reads a section into s.work.section_lengths; returns the max symbol or -1 when refused.
int lengths_read(engine_stream& s, uint32_t places);
uint32_t predictor_pack(engine_stream& s, const uint8_t* input, uint32_t count, uint8_t* output);
// Returns bytes produced minus one; output needs room for `limit` bytes, production
// stops (returning limit - 1 or more) once that many were made.
int predictor_unpack(engine_stream& s, const uint8_t* input, uint32_t count, uint8_t* output,
                     uint32_t limit);

// ---- Decoder ----
void stream_expand(engine_stream& s);
uint16_t block_expand(engine_stream& s, uint16_t symbol_count, uint16_t match_count);
// Makes every stream decode with the symbol loops built for any x86-64 (true) or with
// those for the processor (false, the default); returns the setting before. For tests.
bool decoder_portable_loops(bool forced);
// Builds a decoding code from lengths[0..max_symbol]; false when over-subscribed. The
// primary table is table_bits wide, or (unless full_width) as wide as the longest code
// when that is shorter.
// `kind` chooses the entries: the literal/length alphabet's or the distance alphabet's;
// `full_width` keeps the table table_bits wide whatever the code.
enum lookup_kind : uint8_t { lookup_lit, lookup_dist };
bool lookup_build(const uint8_t* lengths, uint32_t max_symbol, decode_code& dc,
                  uint32_t* table, int table_bits, lookup_kind kind, bool full_width);
// The decoding codes of the fixed block type, built once and shared by every stream.
// Each literal table is followed by distance entries, where the decoder's main loop
// finds them: the fixed code's, or none for blocks without matches.
struct fixed_decoding_tables {
  decode_code lit, dist;
  uint32_t lit_table[1u << lit_lookup_bits];
  uint32_t dist_table[1u << dist_lookup_bits];
  uint32_t lit_alone[1u << lit_lookup_bits];
  uint32_t no_dist[1u << dist_lookup_bits];
};
static_assert(offsetof(fixed_decoding_tables, dist_table) ==
              offsetof(fixed_decoding_tables, lit_table) + sizeof(uint32_t) * (1u << lit_lookup_bits));
static_assert(offsetof(fixed_decoding_tables, no_dist) ==
              offsetof(fixed_decoding_tables, lit_alone) + sizeof(uint32_t) * (1u << lit_lookup_bits));
const fixed_decoding_tables& fixed_decoding();
