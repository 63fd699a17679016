// Password cipher: RC4 against RFC 6229, the key built from the password, the check
// byte, and packing and unpacking with and without a password.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

// Enciphering zero bytes yields the keystream itself, since 0 XOR k is k. Each call moves the
// cipher on by n bytes, so a second call returns the bytes after the first.
bytes keystream(engine_stream& s, size_t n) {
  bytes b(n, 0);
  cipher_apply(s, b.data(), static_cast<uint32_t>(n));
  return b;
}

TEST(Rc4, Rfc6229Vectors) {
  // Each case checks 16 keystream bytes starting at offset; key and stream are in hex.
  const struct {
    const char* key;
    size_t offset;
    const char* stream;
  } cases[] = {
      {"0102030405", 0x000, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 0x010, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 0x0f0, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 0xff0, "068326a2118416d21f9d04b2cd1ca050"},
      {"0102030405", 0x1000, "ff25b58995996707e51fbdf08b34d875"},
      {"01020304050607", 0x000, "293f02d47f37c9b633f2af5285feb46b"},
      {"01020304050607", 0x010, "e620f1390d19bd84e2e0fd752031afc1"},
  };
  auto s = engine_stream_create();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " @" + std::to_string(c.offset));
    bytes key = hex(c.key);
    rc4_key(*s, key.data(), static_cast<uint32_t>(key.size()));
    // The stream is generated from its start and only the last 16 bytes are compared: offset
    // 0x1000 takes 4,112 bytes. Keying anew for each case puts the position back to 0.
    bytes all = keystream(*s, c.offset + 16);
    EXPECT_EQ(to_hex(bytes(all.begin() + static_cast<long>(c.offset), all.end())), to_hex(hex(c.stream)));
  }
}

TEST(Rc4, KeyFromAOneCharacterPassword) {
  // "x" gives the key 'x', 0, then 2, 3, ..., 99.
  auto s = engine_stream_create();
  bytes key = {'x', 0};
  // Adds 98 bytes to the first two, giving the 100 passed to rc4_key below.
  for (int v = 2; v < 100; v++) key.push_back(static_cast<uint8_t>(v));
  rc4_key(*s, key.data(), 100);
  bytes expected = keystream(*s, 64);
  std::strcpy(s->password, "x");
  cipher_key(*s);
  EXPECT_TRUE(keystream(*s, 64) == expected);
  // Chunks continue the keystream.
  cipher_key(*s);
  // Declarators are initialised left to right, so a holds bytes 0 to 19 and b bytes 20 to 63,
  // together the 64 of expected.
  bytes a = keystream(*s, 20), b = keystream(*s, 44);
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_TRUE(a == expected);
}

TEST(Password, CheckByteAcceptsTheRightPasswordOnly) {
  auto s = engine_stream_create();
  std::strcpy(s->password, "Tr0ub4dor");
  s->password_set = true;
  // Depends on the password already in the stream, so it must be set first.
  uint8_t check = password_check_byte(*s);
  s->archive_enciphered = true;
  s->archive_password_check = check;
  EXPECT_TRUE(password_check(*s));
  // After the check the keystream starts afresh for the entry's data.
  bytes after = keystream(*s, 8);
  cipher_key(*s);
  EXPECT_TRUE(keystream(*s, 8) == after);
  // One letter in the other case, one character short, and empty.
  for (const char* wrong : {"tr0ub4dor", "Tr0ub4do", ""}) {
    SCOPED_TRACE(wrong);
    std::strcpy(s->password, wrong);
    EXPECT_FALSE(password_check(*s));
  }
  // The password is still the empty one from the last pass, so only the cleared flag can make this
  // succeed.
  s->archive_enciphered = false;
  EXPECT_TRUE(password_check(*s));  // a plain archive needs no password
}

TEST(Password, EnciphersOnlyTheCodedData) {
  auto s = engine_stream_create();
  bytes data = read_host_file("/usr/include/stdio.h");
  packed_entry plain = pack_bytes(*s, data, 5);
  // The 25 bytes compared next are the 20-byte entry header and the name T.BIN. The header holds
  // the CRC-32, which therefore must not depend on the cipher.
  packed_entry secret = pack_bytes(*s, data, 5, "Tr0ub4dor");
  // Same entry header and name; coded data differ by the keystream only.
  EXPECT_TRUE(bytes(plain.archive.begin(), plain.archive.begin() + 25) ==
              bytes(secret.archive.begin(), secret.archive.begin() + 25));
  // Must hold before the loop, which indexes both by the same i.
  ASSERT_EQ(plain.coded.size(), secret.coded.size());
  std::strcpy(s->password, "Tr0ub4dor");
  cipher_key(*s);
  bytes ks = keystream(*s, plain.coded.size());
  for (size_t i = 0; i < ks.size(); i++) ASSERT_EQ(plain.coded[i] ^ ks[i], secret.coded[i]) << i;
  // The first coded byte is XORed with the byte that enciphered the check value.
  uint8_t check = password_check_byte(*s);
  // Both sides reduce to the first keystream byte: plain XOR secret gives it, and so does the
  // check byte XOR the constant it was made from.
  EXPECT_EQ(plain.coded[0] ^ secret.coded[0], check ^ password_check_value);
}

TEST(Password, RoundTripAndWrongPassword) {
  auto s = engine_stream_create();
  bytes data = read_host_file("/usr/include/stdlib.h");
  uint32_t crc = zlib_crc(data);
  std::strcpy(s->password, "pass word");
  uint8_t check = password_check_byte(*s);
  for (int level : {0, 7}) {
    SCOPED_TRACE(level);
    bytes coded = pack_bytes(*s, data, level, "pass word").coded;
    expanded ok = expand_coded(*s, coded, crc, "pass word", true, check);
    EXPECT_TRUE(ok.data == data);
    EXPECT_EQ(ok.crc, crc);
    // Only the last letter differs. The entry must be refused before any output, leaving no data
    // and a CRC of 0, not garbage with a wrong CRC.
    expanded bad = expand_coded(*s, coded, crc, "pass wore", true, check);
    EXPECT_TRUE(bad.data.empty());
    EXPECT_EQ(bad.crc, 0u);
    expanded none = expand_coded(*s, coded, crc, nullptr, true, check);
    EXPECT_TRUE(none.data.empty());
  }
}

TEST(Password, EmptyPasswordOrVolumesMeanNoCipher) {
  auto s = engine_stream_create();
  bytes data = read_host_file("/usr/include/stdio.h", 5000);
  bytes plain = pack_coded(*s, data, 3);
  EXPECT_TRUE(pack_bytes(*s, data, 3, "").coded == plain);
  // The flag alone is not enough: with an empty password the cipher stays off.
  s->password_set = true;
  s->password[0] = 0;
  EXPECT_FALSE(encryption_in_force(*s));
  std::strcpy(s->password, "x");
  EXPECT_TRUE(encryption_in_force(*s));
  // A nonzero volume size choice turns the cipher off even though a password is set.
  s->volume_index = 3;
  EXPECT_FALSE(encryption_in_force(*s));
  s->volume_index = 0;
}

}  // namespace
