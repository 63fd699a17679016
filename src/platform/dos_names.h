// Code page 437 characters and 8.3 names: upper-casing, validity, and the DOS name or
// alias a host name is shown under.
#pragma once
#include <cstdint>
#include <string>

// Unicode code point of a code page 437 byte as the screen shows it (0x01-0x1F are the
// graphic characters; 0x00 shows as a blank).
uint32_t cp437_code_point(uint8_t byte);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, uint32_t code_point);

// Upper case as code page 437 has it: a-z, and the accented letters whose capital
// exists in the code page (é 0x82 -> É 0x90); every other byte is returned unchanged.
uint8_t cp437_upper(uint8_t byte);
std::string cp437_upper(const std::string& text);
// Upper case of a-z only; every other byte, accented letters too, stays as it is.
std::string upper_ascii(std::string text);
// The same on `length` bytes in place.
void upper_in_place(char* text, size_t length);

// True when `byte` may stand in an 8.3 name part (letters, digits, ! # $ % & ' ( ) - @
// ^ _ ` { } ~, and 0x80-0xFE); wildcards only when asked for.
bool dos_name_char(uint8_t byte, bool allow_wildcards);
// True when `name` (code page 437, any case) is a valid 8.3 name: 1-8 name characters,
// optionally a dot and 1-3 extension characters. With wildcards, * and ? count as
// characters. "." and ".." are not names.
bool dos_name_valid(const std::string& name, bool allow_wildcards = false);

// The 8.3 DOS name a host name (UTF-8) appears under when it has one of its own: the
// name converted to code page 437 and upper-cased, when that is a valid 8.3 name.
// False when the name needs an alias.
bool host_name_as_dos(const std::string& host_name, std::string& dos_name);

// The two parts an alias of a host name is built from: up to six name characters
// (blanks and dots dropped, characters DOS forbids or code page 437 lacks become "_")
// and up to three extension characters from after the last dot.
struct alias_parts {
  std::string base;  // never empty
  std::string ext;   // may be empty
};
alias_parts alias_parts_of(const std::string& host_name);
// "BASE~N.EXT", the name part cut so the whole fits in eight characters.
std::string alias_name(const alias_parts& parts, unsigned number);
