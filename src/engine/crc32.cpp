// CRC-32 of ISO 3309 / ITU-T V.42 (the zip checksum): carry-less multiplication
// folding where the processor has it, slicing-by-8 tables otherwise.
//
// Slicing-by-8: table k gives the CRC of a byte followed by k zero bytes, so eight
// lookups fold eight input bytes into the register at once. Folding multiplies 64-byte
// pieces by x^n mod P with PCLMULQDQ (256-byte pieces with its 64-byte form where the
// processor has that) and reduces at the end (Barrett). Both give the same register as
// the byte-by-byte table method.
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/engine.h"

namespace {

struct crc_tables {
  uint32_t t[8][256];
};

constexpr crc_tables make_tables() {
  crc_tables c{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i;
    for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    c.t[0][i] = r;
  }
  for (uint32_t i = 0; i < 256; i++)
    for (int k = 1; k < 8; k++) c.t[k][i] = (c.t[k - 1][i] >> 8) ^ c.t[0][c.t[k - 1][i] & 0xFF];
  return c;
}

constexpr crc_tables tables = make_tables();

uint32_t crc32_tables(uint32_t reg, const uint8_t* p, uint32_t count) {
  const auto& t = tables.t;
  while (count >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= reg;
    reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count--) reg = t[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"))) inline __m128i load128(const uint8_t* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x * (x^n mod P), split over the two 64-bit halves, plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Constants x^n mod P for the reflected polynomial, and P and its Barrett quotient. A
// fold over d bits multiplies the low half by x^(d+32) mod P and the high half by
// x^(d-32) mod P (both bit-reflected and shifted left by one).
constexpr long long fold_2048_lo = 0x011542778a, fold_2048_hi = 0x01322d1430;
constexpr long long fold_512_lo = 0x0154442bd4, fold_512_hi = 0x01c6e41596;
constexpr long long fold_128_lo = 0x01751997d0, fold_128_hi = 0x00ccaa009e;

// Folds the 16-byte pieces left (count a multiple of 16) into x1 and reduces it to the
// 32-bit register.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_fold_finish(__m128i x1, const uint8_t* p, uint32_t count) {
  const __m128i k3k4 = _mm_set_epi64x(fold_128_hi, fold_128_lo);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);  // 64 -> 32 bits
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  while (count >= 16) {
    x1 = fold(x1, k3k4, load128(p));
    p += 16;
    count -= 16;
  }
  // 128 -> 64 bits.
  __m128i x2b = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, k5k0, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  // Barrett reduction to 32 bits.
  x2b = _mm_and_si128(x1, mask32);
  x2b = _mm_clmulepi64_si128(x2b, poly, 0x10);
  x2b = _mm_and_si128(x2b, mask32);
  x2b = _mm_clmulepi64_si128(x2b, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Folds count bytes (a multiple of 16, at least 64) into the register.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_fold(uint32_t reg, const uint8_t* p, uint32_t count) {
  const __m128i k1k2 = _mm_set_epi64x(fold_512_hi, fold_512_lo);
  const __m128i k3k4 = _mm_set_epi64x(fold_128_hi, fold_128_lo);
  __m128i x1 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = load128(p + 16), x3 = load128(p + 32), x4 = load128(p + 48);
  p += 64;
  count -= 64;
  while (count >= 64) {
    x1 = fold(x1, k1k2, load128(p));
    x2 = fold(x2, k1k2, load128(p + 16));
    x3 = fold(x3, k1k2, load128(p + 32));
    x4 = fold(x4, k1k2, load128(p + 48));
    p += 64;
    count -= 64;
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  return crc32_fold_finish(x1, p, count);
}

// The same folding four 16-byte lanes to a 64-byte register with VPCLMULQDQ: four such
// registers fold 256 bytes a step, then one 64 bytes a step; the lanes then fold into
// one as in crc32_fold. Count a multiple of 16, at least 256.
__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) inline __m512i load512(const uint8_t* q) {
  return _mm512_loadu_si512(q);
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) inline __m512i fold_wide(__m512i x, __m512i k, __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) uint32_t crc32_fold_wide(uint32_t reg, const uint8_t* p, uint32_t count) {
  const __m512i k2048 = _mm512_set_epi64(fold_2048_hi, fold_2048_lo, fold_2048_hi, fold_2048_lo, fold_2048_hi,
                                         fold_2048_lo, fold_2048_hi, fold_2048_lo);
  const __m512i k512 = _mm512_set_epi64(fold_512_hi, fold_512_lo, fold_512_hi, fold_512_lo, fold_512_hi, fold_512_lo,
                                        fold_512_hi, fold_512_lo);
  __m512i z0 = _mm512_xor_si512(load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m512i z1 = load512(p + 64), z2 = load512(p + 128), z3 = load512(p + 192);
  p += 256;
  count -= 256;
  while (count >= 256) {
    z0 = fold_wide(z0, k2048, load512(p));
    z1 = fold_wide(z1, k2048, load512(p + 64));
    z2 = fold_wide(z2, k2048, load512(p + 128));
    z3 = fold_wide(z3, k2048, load512(p + 192));
    p += 256;
    count -= 256;
  }
  z0 = fold_wide(z0, k512, z1);
  z0 = fold_wide(z0, k512, z2);
  z0 = fold_wide(z0, k512, z3);
  while (count >= 64) {
    z0 = fold_wide(z0, k512, load512(p));
    p += 64;
    count -= 64;
  }
  const __m128i k3k4 = _mm_set_epi64x(fold_128_hi, fold_128_lo);
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, z0);
  __m128i x1 = load128(lanes);
  x1 = fold(x1, k3k4, load128(lanes + 16));
  x1 = fold(x1, k3k4, load128(lanes + 32));
  x1 = fold(x1, k3k4, load128(lanes + 48));
  return crc32_fold_finish(x1, p, count);
}

bool detect_clmul() {
  __builtin_cpu_init();  // may run before the library's own feature detection
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
const bool have_clmul = detect_clmul();
bool detect_wide_clmul() {  // after detect_clmul, which set up the feature bits
  return have_clmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("vpclmulqdq");
}
const bool have_wide_clmul = detect_wide_clmul();
#endif

}  // namespace

uint32_t crc32_register(uint32_t reg, const void* data, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (have_clmul && count >= 64) {
    uint32_t n = count & ~15u;
    reg = have_wide_clmul && n >= 256 ? crc32_fold_wide(reg, p, n) : crc32_fold(reg, p, n);
    p += n;
    count -= n;
  }
#endif
  return crc32_tables(reg, p, count);
}

uint32_t crc_update(engine_stream& s, const void* data, uint32_t count) {
  if (!data) {
    s.crc_register = 0xFFFFFFFF;
    s.crc_result = 0;
    return 0;
  }
  s.crc_register = crc32_register(s.crc_register, data, count);
  s.crc_result = s.crc_register ^ 0xFFFFFFFF;
  return s.crc_result;
}
