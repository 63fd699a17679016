// Code page 437 <-> UTF-8, upper-casing, 8.3 name rules and aliases, and the text
// conversion everything the program prints goes through.
#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/video.h"

namespace {

// Unicode of every code page 437 byte as the screen shows it; 0x00 is a blank.
constexpr std::array<uint16_t, 256> cp437_table = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0x00
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 0x10
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x20
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x30
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x40
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 0x50
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x60
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 0x70
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF0
};

// The highest code point in the table is U+266B, so a flat reverse table is small.
constexpr uint32_t reverse_size = 0x2670;

struct reverse_table {
  std::array<int16_t, reverse_size> byte_of{};
  reverse_table() {
    byte_of.fill(-1);
    for (int b = 255; b >= 1; --b) byte_of[cp437_table[b]] = static_cast<int16_t>(b);
    for (int b = 0; b < 0x80; ++b) byte_of[b] = static_cast<int16_t>(b);  // ASCII, controls too
  }
};

const reverse_table& reverse() {
  static const reverse_table table;
  return table;
}

// Decodes one UTF-8 sequence at `i`; false (i unchanged) on a malformed one.
bool next_code_point(const char* text, size_t size, size_t& i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  if (lead < 0x80) {
    cp = lead;
    i += 1;
    return true;
  }
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > size) return false;
  uint32_t value = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  cp = value;
  i += length;
  return true;
}

int byte_of_code_point(uint32_t cp) { return cp < reverse_size ? reverse().byte_of[cp] : -1; }

// Upper case of the accented letters that have a capital in the code page.
constexpr std::array<uint8_t, 256> make_upper_table() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  for (int b = 'a'; b <= 'z'; ++b) t[b] = static_cast<uint8_t>(b - 'a' + 'A');
  t[0x81] = 0x9A;  // ü Ü
  t[0x82] = 0x90;  // é É
  t[0x84] = 0x8E;  // ä Ä
  t[0x86] = 0x8F;  // å Å
  t[0x87] = 0x80;  // ç Ç
  t[0x91] = 0x92;  // æ Æ
  t[0x94] = 0x99;  // ö Ö
  t[0xA4] = 0xA5;  // ñ Ñ
  return t;
}
constexpr std::array<uint8_t, 256> upper_table = make_upper_table();

}  // namespace

uint32_t cp437_code_point(uint8_t byte) { return cp437_table[byte]; }

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Names and text: printable ASCII stays, everything else through the table. Control
// bytes become their graphic forms, so no byte of a name can reach a terminal as a
// control sequence.
std::string cp437_to_utf8(const char* bytes, size_t count) {
  std::string out;
  out.reserve(count + count / 4);
  cp437_append_utf8(out, bytes, count);
  return out;
}

void cp437_append_utf8(std::string& out, const char* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
    // Printable ASCII is the same in both: a run of it is copied at once (console lines
    // are nearly all of it).
    size_t run = i;
#ifdef __SSE2__
    // 16 bytes at a time while all are printable: b - 0x20 below 0x5F, unsigned.
    const __m128i space = _mm_set1_epi8(0x20), last = _mm_set1_epi8(0x7E - 0x20);
    for (; run + 16 <= count; run += 16) {
      const __m128i shifted = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run)), space);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, last), shifted)) != 0xFFFF) break;
    }
    // The last few bytes of a long run: the 16 that end the text, the ones before them
    // seen already.
    if (run + 16 > count && count - i >= 16 && run < count) {
      const __m128i shifted = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16)), space);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, last), shifted)) == 0xFFFF) run = count;
    }
#endif
    while (run < count && static_cast<uint8_t>(bytes[run]) >= 0x20 && static_cast<uint8_t>(bytes[run]) < 0x7F) ++run;
    out.append(bytes + i, run - i);
    i = run;
    if (i < count) append_utf8(out, cp437_table[static_cast<uint8_t>(bytes[i++])]);
  }
}

std::string cp437_to_utf8(const std::string& dos) { return cp437_to_utf8(dos.data(), dos.size()); }

bool utf8_to_cp437(const std::string& utf8, std::string& dos) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    if (!next_code_point(utf8.data(), utf8.size(), i, cp)) return false;
    int b = byte_of_code_point(cp);
    if (b < 0) return false;
    out += static_cast<char>(b);
  }
  dos = std::move(out);
  return true;
}

uint8_t cp437_upper(uint8_t byte) { return upper_table[byte]; }

std::string cp437_upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(upper_table[static_cast<uint8_t>(c)]);
  return out;
}

// 16 bytes at a time where the processor has SSE2: the progress lines put a name in
// capitals for every entry.
void upper_in_place(char* text, size_t length) {
  size_t i = 0;
#ifdef __SSE2__
  // Shifted by 128 - 'a', exactly a-z fall below -128 + 26 as signed bytes.
  const __m128i shift = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= length; i += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(chars, shift), limit);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i), _mm_sub_epi8(chars, _mm_and_si128(lower, case_bit)));
  }
#endif
  for (; i < length; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

std::string upper_ascii(std::string text) {
  upper_in_place(text.data(), text.size());
  return text;
}

bool dos_name_char(uint8_t b, bool allow_wildcards) {
  if (b >= 0x80) return b != 0xFF;  // 0xFF is an invisible blank
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  if (b == '*' || b == '?') return allow_wildcards;
  return b != 0 && std::strchr("!#$%&'()-@^_`{}~", b) != nullptr;
}

bool dos_name_valid(const std::string& name, bool allow_wildcards) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;  // "NAME." is no name
  for (char c : base + ext)
    if (!dos_name_char(static_cast<uint8_t>(c), allow_wildcards)) return false;
  return true;
}

bool host_name_as_dos(const std::string& host_name, std::string& dos_name) {
  std::string converted;
  if (!utf8_to_cp437(host_name, converted)) return false;
  converted = cp437_upper(converted);
  if (!dos_name_valid(converted)) return false;
  dos_name = converted;
  return true;
}

alias_parts alias_parts_of(const std::string& host_name) {
  size_t start = host_name.find_first_not_of('.');
  std::string name = start == std::string::npos ? std::string() : host_name.substr(start);
  size_t last_dot = name.rfind('.');
  alias_parts parts;
  const auto add = [](std::string& part, size_t limit, uint32_t cp, bool bad_sequence) {
    if (part.size() >= limit || cp == ' ' || cp == '.') return;
    int b = bad_sequence ? -1 : byte_of_code_point(cp);
    uint8_t c = b < 0 ? '_' : cp437_upper(static_cast<uint8_t>(b));
    part += static_cast<char>(dos_name_char(c, false) ? c : '_');
  };
  for (size_t i = 0; i < name.size();) {
    bool in_ext = last_dot != std::string::npos && i > last_dot;
    uint32_t cp = 0;
    bool bad = !next_code_point(name.data(), name.size(), i, cp);
    if (bad) ++i;  // one byte of a malformed sequence
    if (in_ext)
      add(parts.ext, 3, cp, bad);
    else
      add(parts.base, 6, cp, bad);
  }
  if (parts.base.empty()) parts.base = "_";
  return parts;
}

std::string alias_name(const alias_parts& parts, unsigned number) {
  std::string tail = "~" + std::to_string(number);
  std::string name = parts.base.substr(0, 8 - std::min<size_t>(tail.size(), 7)) + tail;
  if (!parts.ext.empty()) name += "." + parts.ext;
  return name;
}

// Host output: the table, except that tab, line feed and carriage return stay
// controls and each CR LF becomes LF.
std::string host_text(const char* bytes, size_t count) {
  std::string out;
  out.reserve(count + count / 4);
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b == '\r' && i + 1 < count && bytes[i + 1] == '\n') continue;
    if (b == '\t' || b == '\n' || b == '\r')
      out += static_cast<char>(b);
    else
      append_utf8(out, cp437_table[b]);
  }
  return out;
}
