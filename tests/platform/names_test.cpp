// Code page 437 conversion, 8.3 name rules and the aliases of host names.
#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/video.h"

// Checks the text and name conversions between the DOS side, which holds code page 437 bytes, and
// the host side, which holds UTF-8. Conversions are tried first byte by byte, then on whole texts,
// and the name tests build on them: a host name either has a direct DOS form or is split into
// parts and numbered to make an alias. The tests share no state, and the loops record their
// current input with SCOPED_TRACE so that a failure names it.
TEST(cp437, every_byte_survives_a_round_trip_through_utf8) {
  // Starts at 1 because byte 0 becomes a space, which would come back as 0x20.
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string one(1, static_cast<char>(b)), back;
    ASSERT_TRUE(utf8_to_cp437(cp437_to_utf8(one), back));
    EXPECT_EQ(back, one);
  }
}

TEST(cp437, known_characters) {
  struct row {
    uint8_t byte;
    const char* utf8;
  } rows[] = {
      {0x00, " "}, {0x01, "☺"}, {0x1B, "←"}, {0x41, "A"}, {0x7F, "⌂"}, {0x82, "é"},
      {0x90, "É"}, {0xC4, "─"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.byte);
    // The counted constructor keeps byte 0 as a one-character string; a C string would end before
    // it.
    EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(r.byte))), r.utf8);
  }
}

// Long texts convert as their bytes do one at a time, wherever a byte that is not
// printable ASCII falls (printable runs are taken 16 bytes at a time).
TEST(cp437, long_texts_convert_as_their_bytes_one_at_a_time) {
  const std::string printable = "The quick brown fox jumps over the lazy dog 0123456789 {}~ ";
  for (const int odd : {0x00, 0x09, 0x1F, 0x7F, 0x80, 0xC4, 0xFF}) {
    // The two odd bytes are 17 apart, so they never share a block of 16 and sit at different
    // offsets within theirs. With 59 characters, `at` runs from 0 to 41.
    for (size_t at = 0; at + 17 < printable.size(); ++at) {  // the second one up to the last byte
      SCOPED_TRACE(std::to_string(odd) + " at " + std::to_string(at));
      std::string text = printable;
      text[at] = static_cast<char>(odd);
      text[at + 17] = static_cast<char>(odd);
      std::string one_by_one;
      for (const char c : text) one_by_one += cp437_to_utf8(std::string(1, c));
      std::string appended = "before ";
      cp437_append_utf8(appended, text.data(), text.size());
      EXPECT_EQ(appended, "before " + one_by_one);
      // Cutting the UTF-8 at `at` works because the bytes before the first odd one are ASCII and
      // take one byte each.
      EXPECT_EQ(cp437_to_utf8(text.substr(0, at)), one_by_one.substr(0, at));  // printable ASCII only
    }
  }
}

TEST(cp437, text_without_a_form_or_malformed_is_refused) {
  std::string out = "unchanged";
  // In order: no such characters in the code page, a cut-off sequence, an overlong zero, a
  // surrogate, and an e with a combining accent, which is not composed into é.
  for (const char* text : {"日本", "\xC3", "\xC0\x80", "\xED\xA0\x80", "e\xCC\x81"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(utf8_to_cp437(text, out));
  }
  EXPECT_EQ(out, "unchanged");
}

TEST(cp437, upper_case_uses_the_capitals_the_code_page_has) {
  // The last byte, 0x83 (â), stays as it is because the code page has no capital for it.
  EXPECT_EQ(cp437_upper("caf\x82 \x87\x81\x84\x86\x91\x94\xA4 \x83"), "CAF\x90 \x80\x9A\x8E\x8F\x92\x99\xA5 \x83");
}

TEST(host_text, converts_to_utf8_and_crlf_to_lf) {
  // Only a CR directly before LF is dropped; the lone one after b stays.
  const std::string in = "a\r\nb\rc\x1B\xC4\t\n";
  EXPECT_EQ(host_text(in.data(), in.size()), "a\nb\rc←─\t\n");
}

TEST(dos_names, host_names_that_keep_their_own_name) {
  struct row {
    const char* host;
    const char* dos;  // nullptr: needs an alias
  } rows[] = {
      {"readme.txt", "README.TXT"},
      {"café.txt", "CAF\x90.TXT"},
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
      {"noext", "NOEXT"},
      {"a~1.b", "A~1.B"},
      {"TAQ_1890.)1(", "TAQ_1890.)1("},
      {"ABCDEFGHI", nullptr},
      {"x.abcd", nullptr},
      {"a.b.c", nullptr},
      {".bashrc", nullptr},
      {"a b.txt", nullptr},
      {"x+y.txt", nullptr},
      {"name.", nullptr},
      {"日本.txt", nullptr},
      {"e\x01.txt", nullptr},
      {"bad\xFF.txt", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.host);
    std::string dos;
    EXPECT_EQ(host_name_as_dos(r.host, dos), r.dos != nullptr);
    if (r.dos) {
      EXPECT_EQ(dos, r.dos);
    }
  }
}

// The number takes its room from the eight-character base: ~10 leaves five letters (VERYL),
// ~123456 leaves one (V). Spaces and leading dots vanish, while other unusable characters become
// one underscore per character, not per byte.
TEST(dos_names, alias_forms) {
  struct row {
    const char* host;
    unsigned number;
    const char* alias;
  } rows[] = {
      {"My Documents", 1, "MYDOCU~1"},
      {".bashrc", 1, "BASHRC~1"},
      {"archive.tar.gz", 2, "ARCHIV~2.GZ"},
      {"日本語.txt", 1, "___~1.TXT"},
      {"a+b,c.text", 1, "A_B_C~1.TEX"},
      {"...", 1, "_~1"},
      {"verylongname.x", 10, "VERYL~10.X"},
      {"verylongname.x", 123456, "V~123456.X"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.host);
    std::string alias = alias_name(alias_parts_of(r.host), r.number);
    EXPECT_EQ(alias, r.alias);
    EXPECT_TRUE(dos_name_valid(alias));
  }
}

TEST(dos_names, validity_with_and_without_wildcards) {
  struct row {
    const char* name;
    bool plain, wild;
  } rows[] = {
      {"A.TXT", true, true},   {"*.TXT", false, true}, {"?AB*.*", false, true}, {"*", false, true},
      {"ABCDEFGHI", false, false}, {"A.B.C", false, false}, {".", false, false}, {"", false, false},
      {"A B", false, false},   {"X.", false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(dos_name_valid(r.name, false), r.plain);
    EXPECT_EQ(dos_name_valid(r.name, true), r.wild);
  }
}
