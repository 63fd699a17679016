// Password cipher: RC4 over a 100-byte key built from the password, and the check byte
// that lets a wrong password be recognised before decoding.
//
// The check value (password_check_value, 0xA5) is fixed once for all archives.
#include <cstring>

#include "engine/engine_internal.h"

namespace {

bool password_empty(const engine_stream& s) { return s.password[0] == 0; }

}  // namespace

bool encryption_in_force(const engine_stream& s) {
  return s.password_set && !password_empty(s) && s.volume_index == 0;
}

void cipher_key(engine_stream& s) {
  // Key: the password, its terminating zero, then the table values that follow.
  uint8_t key[256];
  for (int i = 0; i < 256; i++) key[i] = static_cast<uint8_t>(i);
  size_t n = strnlen(s.password, password_capacity - 1);
  std::memcpy(key, s.password, n);
  key[n] = 0;
  constexpr uint32_t key_length = 100;
  rc4_key(s, key, key_length);
  std::memset(key, 0, sizeof key);
}

void rc4_key(engine_stream& s, const uint8_t* key, uint32_t length) {
  uint8_t* S = s.work.rc4_state;
  for (int i = 0; i < 256; i++) S[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (uint32_t i = 0; i < 256; i++) {
    j = static_cast<uint8_t>(j + S[i] + key[i % length]);
    uint8_t t = S[i];
    S[i] = S[j];
    S[j] = t;
  }
  s.work.rc4_i = 0;
  s.work.rc4_j = 0;
}

void cipher_apply(engine_stream& s, uint8_t* bytes, uint32_t count) {
  uint8_t* S = s.work.rc4_state;
  uint8_t i = s.work.rc4_i, j = s.work.rc4_j;
  for (uint32_t k = 0; k < count; k++) {
    i = static_cast<uint8_t>(i + 1);
    uint8_t si = S[i];
    j = static_cast<uint8_t>(j + si);
    uint8_t sj = S[j];
    S[i] = sj;
    S[j] = si;
    bytes[k] ^= S[static_cast<uint8_t>(si + sj)];
  }
  s.work.rc4_i = i;
  s.work.rc4_j = j;
}

uint8_t password_check_byte(engine_stream& s) {
  cipher_key(s);
  uint8_t b = password_check_value;
  cipher_apply(s, &b, 1);
  return b;
}

bool password_check(engine_stream& s) {
  if (!s.archive_enciphered) return true;
  // An enciphered entry cannot be read without a password: no keystream could match
  // the one that enciphered it.
  if (password_empty(s)) return false;
  cipher_key(s);
  uint8_t b = s.archive_password_check;
  cipher_apply(s, &b, 1);
  cipher_key(s);
  return b == password_check_value;
}
