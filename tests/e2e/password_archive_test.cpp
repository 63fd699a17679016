// End-to-end tests of password-protected archives: what the p switch changes in the
// archive bytes, extraction with the right and a wrong password, the refusals, and the
// password never leaving the program in clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "e2e/run_taq.h"
#include "engine/engine.h"

namespace {

using e2e::count_of;
using e2e::log_of;

uint32_t u32_at(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

struct stored_entry {
  std::string name;
  size_t start = 0;   // offset of the entry header
  size_t data = 0;    // offset of the packed data
  size_t length = 0;  // entry length field
};

std::vector<stored_entry> entries_of(const std::string& archive) {
  std::vector<stored_entry> out;
  size_t at = 12;
  while (at + 20 <= archive.size()) {
    const size_t n = uint8_t(archive[at + 2]);
    const size_t length = u32_at(archive, at + 12);
    if (length < 20 + n || at + length > archive.size()) break;
    out.push_back({archive.substr(at + 20, n), at, at + 20 + n, length});
    at += length;
  }
  return out;
}

// RC4 keyed the way the format keys it, written out here independently of the engine:
// the password, a zero byte, then the values n + 1 .. 99 (100 key bytes).
struct rc4 {
  uint8_t s[256];
  uint8_t i = 0, j = 0;
  explicit rc4(const std::string& password) {
    uint8_t key[100];
    for (int k = 0; k < 100; ++k) key[k] = uint8_t(k);
    for (size_t k = 0; k < password.size(); ++k) key[k] = uint8_t(password[k]);
    key[password.size()] = 0;
    for (int k = 0; k < 256; ++k) s[k] = uint8_t(k);
    uint8_t jj = 0;
    for (int k = 0; k < 256; ++k) {
      jj = uint8_t(jj + s[k] + key[k % 100]);
      std::swap(s[k], s[jj]);
    }
  }
  uint8_t next() {
    i = uint8_t(i + 1);
    j = uint8_t(j + s[i]);
    std::swap(s[i], s[j]);
    return s[uint8_t(s[i] + s[j])];
  }
  std::string apply(std::string bytes) {
    for (char& c : bytes) c = char(uint8_t(c) ^ next());
    return bytes;
  }
};

// `text` followed by four bytes chosen so that the whole has the CRC-32 0: the register
// is worked back through four table steps from the value that yields 0.
std::string with_crc_zero(const std::string& text) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t reg = 0xFFFFFFFFu;  // the register after `text`
  for (unsigned char c : text) reg = (reg >> 8) ^ table[(reg ^ c) & 0xFF];
  uint32_t wanted = 0xFFFFFFFFu;  // final register whose complement is 0
  for (int step = 0; step < 4; ++step) {
    uint32_t i = 0;
    while ((table[i] >> 24) != (wanted >> 24)) ++i;
    wanted = ((wanted ^ table[i]) << 8) | i;
  }
  const uint32_t tail = wanted ^ reg;
  std::string out = text;
  for (int k = 0; k < 4; ++k) out += char((tail >> (8 * k)) & 0xFF);
  return out;
}

// Every file below `root`, read whole (for looking for a secret in them).
std::vector<std::string> all_files_below(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// A working directory, a configuration directory whose setup file switches the log on,
// and three files to pack: a small text, a large mixed file and a middling one.
struct password_fixture {
  e2e::temp_dir dir, config;
  std::string small = "the quick brown fox jumps over the lazy dog\n";
  std::string large;
  std::string deep;
  password_fixture() {
    for (int k = 0; k < 90000; ++k) large += char((k * 7 + k / 300) % 251);
    config.write("taq/TAQ_.cfg", std::string("\x01\x00\x00\x03\x00\x00", 6));
    dir.write("small.dat", small);
    dir.write("large.dat", large);
    for (int k = 0; k < 400; ++k) deep += "row " + std::to_string(k * k) + " of the table\n";
    dir.write("deep.dat", deep);
    dir.write("note.cmt", "protected comment\r\n");
  }
  e2e::taq_result run(const std::vector<std::string>& args, const std::string& keys = "") const {
    e2e::taq_options o;
    o.cwd = dir.path();
    o.stdin_bytes = keys;
    o.timeout_seconds = 60;
    o.env.emplace_back("XDG_CONFIG_HOME", config.path());
    return e2e::run_taq(args, o);
  }
  e2e::taq_result make(const std::string& archive, const std::string& password_switch) const {
    std::vector<std::string> args = {"a"};
    if (!password_switch.empty()) args.push_back(password_switch);
    args.insert(args.end(), {archive, "*.dat"});
    return run(args);
  }
};

TEST(PasswordArchive, DiffersFromThePlainOneOnlyInHeaderBytes5_7_10AndCodedData) {
  password_fixture f;
  ASSERT_EQ(f.make("plain", "").status, 0);
  const e2e::taq_result made = f.make("secret", "-p'secret'");
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string plain = f.dir.read("PLAIN.TAQ");
  const std::string coded = f.dir.read("SECRET.TAQ");
  ASSERT_EQ(plain.size(), coded.size());
  ASSERT_GE(plain.size(), 12u);

  for (int b = 0; b < 12; ++b) {
    SCOPED_TRACE("header byte " + std::to_string(b));
    if (b == 5 || b == 7 || b == 10) continue;
    EXPECT_EQ(plain[b], coded[b]);
  }
  EXPECT_EQ(plain[5], 0);
  EXPECT_EQ(coded[5], 1) << "enciphered flag";
  EXPECT_EQ(plain[7], 0);
  rc4 check_stream("secret");
  EXPECT_EQ(uint8_t(coded[7]), uint8_t(password_check_value ^ check_stream.next())) << "password check byte";
  const uint8_t* h = reinterpret_cast<const uint8_t*>(coded.data());
  EXPECT_EQ(h[10], uint8_t(22 * h[0] + 7 * h[4] + 11 * h[5] + 5 * h[6] + 23 * h[7] + 29 * h[8] + 78));

  const std::vector<stored_entry> a = entries_of(plain), b = entries_of(coded);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), a.size());
  for (size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(a[k].name);
    ASSERT_EQ(a[k].start, b[k].start);
    EXPECT_TRUE(plain.substr(a[k].start, a[k].data - a[k].start) == coded.substr(b[k].start, b[k].data - b[k].start))
        << "entry header and stored name are never enciphered";
    const std::string plain_data = plain.substr(a[k].data, a[k].start + a[k].length - a[k].data);
    const std::string coded_data = coded.substr(b[k].data, b[k].start + b[k].length - b[k].data);
    EXPECT_TRUE(plain_data != coded_data);
    // Each entry's keystream starts afresh from the same key.
    EXPECT_TRUE(rc4("secret").apply(coded_data) == plain_data);
  }
}

TEST(PasswordArchive, PasswordsThatCannotBeMeantAreRefused) {
  // An empty password protects nothing; "phidden" is what a shell leaves of
  // -p'hidden', and must not become the password "idde". Nothing is written.
  password_fixture f;
  for (const char* given : {"-p''", "-phidden", "-p'hidden\""}) {
    SCOPED_TRACE(given);
    const e2e::taq_result r = f.make("refused", given);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("-p\"'secret'\""), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("idde"), std::string::npos) << r.err;  // the typed text is not echoed
    EXPECT_FALSE(f.dir.exists("REFUSED.TAQ"));
  }
}

TEST(PasswordArchive, RightPasswordRestoresEveryByte) {
  password_fixture f;
  ASSERT_EQ(f.make("secret", "-p'secret'").status, 0);
  const struct {
    const char* name;
    std::vector<std::string> switches;
  } rows[] = {
      {"x with the password", {"-p'secret'"}},
      {"x with the password and a volume size chosen", {"-v2", "-p'secret'"}},
      {"the wrapping characters are not looked at", {"-pXsecretX"}},
  };
  int round = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = "out" + std::to_string(round++);
    f.dir.make_dir(out);
    std::vector<std::string> args = {"x"};
    args.insert(args.end(), row.switches.begin(), row.switches.end());
    args.insert(args.end(), {"secret", "*.*", out + "/"});
    const e2e::taq_result r = f.run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "Ok!"), 3u) << r.out;
    EXPECT_TRUE(f.dir.read(out + "/SMALL.DAT") == f.small);
    EXPECT_TRUE(f.dir.read(out + "/LARGE.DAT") == f.large);
    EXPECT_TRUE(f.dir.read(out + "/DEEP.DAT") == f.deep);
  }
  const e2e::taq_result tested = f.run({"t", "-p'secret'", "secret"});
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  EXPECT_EQ(count_of(tested.out, "Ok!"), 3u) << tested.out;
  EXPECT_EQ(log_of(f.dir).find("CRC failed"), std::string::npos);
}

TEST(PasswordArchive, WrongPasswordMakesEveryEntryBad) {
  password_fixture f;
  ASSERT_EQ(f.run({"a", "-c'note.cmt'", "-p'secret'", "secret", "*.dat"}).status, 0);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"x with a wrong password", {"x", "-p'Secret'", "secret", "*.*", "bad1/"}},
      {"e with a wrong password", {"e", "-p'secre'", "secret", "*.*", "bad2/"}},
      {"x without a password", {"x", "secret", "*.*", "bad3/"}},
      {"t with a wrong password", {"t", "-p'wrong'", "secret"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    f.dir.make_dir("bad1");
    f.dir.make_dir("bad2");
    f.dir.make_dir("bad3");
    std::filesystem::remove(f.dir.file("zev_.log"));
    std::filesystem::remove(f.dir.file("ZEV_.LOG"));
    const e2e::taq_result r = f.run(row.args, " ");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The comment and the three files: each reported bad, none passed.
    EXPECT_EQ(count_of(r.out, "BAD!"), 4u) << r.out;
    EXPECT_EQ(count_of(r.out, "Ok!"), 0u) << r.out;
    EXPECT_EQ(r.out.find("protected comment"), std::string::npos) << "nothing is decoded";
    EXPECT_EQ(count_of(log_of(f.dir), "CRC failed (CRC BAD), incorrect password?"), 4u) << log_of(f.dir);
  }
  // Extraction with a wrong password leaves nothing of the contents behind.
  for (const char* bad : {"bad1/SMALL.DAT", "bad2/SMALL.DAT", "bad1/LARGE.DAT"}) {
    SCOPED_TRACE(bad);
    if (f.dir.exists(bad)) {
      EXPECT_EQ(f.dir.read(bad).size(), 0u);
    }
  }
}

TEST(PasswordArchive, AWrongPasswordIsBadEvenForAFileWhoseCrcIsZero) {
  // Nothing is decoded under a wrong password, so the CRC of what was delivered is that
  // of no bytes at all; an entry whose CRC-32 happens to be 0 must still be reported bad.
  password_fixture f;
  const std::string zero = with_crc_zero("a file whose checksum is zero\n");
  ASSERT_EQ(crc32(0, reinterpret_cast<const Bytef*>(zero.data()), uInt(zero.size())), 0u);
  f.dir.write("zero.bin", zero);
  ASSERT_EQ(f.run({"a", "-p'secret'", "secret", "zero.bin"}).status, 0);
  f.dir.make_dir("out");
  const e2e::taq_result wrong = f.run({"x", "-p'wrong'", "secret", "*.*", "out/"});
  EXPECT_EQ(wrong.status, 1) << wrong.out;
  EXPECT_EQ(count_of(wrong.out, "BAD!"), 1u) << wrong.out;
  EXPECT_EQ(count_of(wrong.out, "Ok!"), 0u) << wrong.out;
  const e2e::taq_result right = f.run({"x", "-y", "-p'secret'", "secret", "*.*", "out/"});
  EXPECT_EQ(right.status, 0) << right.out;
  EXPECT_TRUE(f.dir.read("out/ZERO.BIN") == zero);
}

TEST(PasswordArchive, RefusedWithVolumesAndForUpdates) {
  password_fixture f;
  ASSERT_EQ(f.make("secret", "-p'secret'").status, 0);
  ASSERT_EQ(f.make("plain", "").status, 0);
  const std::string secret_before = f.dir.read("SECRET.TAQ");
  const std::string plain_before = f.dir.read("PLAIN.TAQ");
  f.dir.write("new.txt", "new file\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* archive;     // the archive file that must stay as it was
    const char* announced;   // console line shown before the refusal ("" for none)
  } rows[] = {
      {"a protected archive updated with its password", {"a", "-p'secret'", "secret", "new.txt"}, "SECRET.TAQ",
       "UpDating TAQ Archive"},
      {"a protected archive updated without a password", {"a", "secret", "new.txt"}, "SECRET.TAQ",
       "UpDating TAQ Archive"},
      {"a plain archive updated with a password", {"u", "-p'secret'", "plain", "new.txt"}, "PLAIN.TAQ",
       "UpDating TAQ Archive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const e2e::taq_result r = f.run(row.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(row.announced), std::string::npos) << r.out;
    EXPECT_TRUE(f.dir.read(row.archive) == (std::string(row.archive) == "SECRET.TAQ" ? secret_before : plain_before));
    EXPECT_TRUE(e2e::temporary_files(f.dir).empty()) << "the temporary file is removed";
  }
  // A password with a volume size: nothing is packed, no archive with contents remains.
  const e2e::taq_result r = f.run({"a", "-v2", "-p'secret'", "vols", "large.dat"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  if (f.dir.exists("VOLS.TAQ")) {
    EXPECT_LE(f.dir.read("VOLS.TAQ").size(), 12u);
  }
  EXPECT_FALSE(f.dir.exists("VOLS.X00"));
}

TEST(PasswordArchive, NeverAppearsInOutputLogSetupOrArchive) {
  password_fixture f;
  const std::string secret = "Zq7Hidden";
  const std::string with = "-p'" + secret + "'";
  f.dir.make_dir("out");
  const std::vector<std::vector<std::string>> runs = {
      {"a", "-c'note.cmt'", with, "arc", "*.dat"},
      {"l", with, "arc"},
      {"v", with, "arc"},
      {"t", with, "arc"},
      {"x", with, "arc", "*.*", "out/"},
      {"t", "-p'wrong'", "arc"},
      {"a", with, "arc", "small.dat"},  // refused: the refusal must not name it either
  };
  std::string reversed(secret.rbegin(), secret.rend());
  std::string upper = secret;
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const e2e::taq_result r = f.run(args, " ");
    for (const std::string& form : {secret, reversed, upper}) {
      EXPECT_EQ(r.out.find(form), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(form), std::string::npos) << r.err;
    }
  }
  ASSERT_NE(log_of(f.dir), "") << "the log was written";
  for (const std::string& root : {f.dir.path(), f.config.path()}) {
    for (const std::string& bytes : all_files_below(root)) {
      for (const std::string& form : {secret, reversed, upper}) EXPECT_EQ(bytes.find(form), std::string::npos);
    }
  }
}

}  // namespace
