// The listing commands: the catalogue of the open archive as a console table, short
// (l) or verbose (v), with the 32-bit arithmetic its figures have always used.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive/catalogue.h"
#include "platform/video.h"

namespace {

const char* const short_heading =
    " Name                Size      Packed     Ratio     Date      Time    CRC-32  \r\n";
const char* const verbose_heading =
    " Name                                          Size    Packed  Ratio  CRC-32  \r\n";

void print_separator() {
  char line[80];
  std::memset(line, 0xC4, 78);  // a line of "─" in code page 437
  line[78] = '\r';
  line[79] = '\n';
  std_write(line, sizeof line);
}

// What a DOS long prints for a 32-bit field.
long as_long(uint32_t v) { return static_cast<long>(static_cast<int32_t>(v)); }

// The last component of a stored name (or of a DOS path, after its drive).
const char* last_component(const char* path) {
  const char* start = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == ':') start = p + 1;
  return start;
}

// r = (entry length * 1000) / (unpacked + 1), unsigned with the product mod 2^32. An
// unpacked size of 0xFFFFFFFF makes the divisor wrap to 0; a 16-bit DOS build would have
// stopped on a divide error, here it reads as stored (100.0).
uint32_t entry_per_mille(uint32_t length, uint32_t unpacked) {
  const uint32_t divisor = unpacked + 1u;
  if (divisor == 0) return 1000;
  return length * 1000u / divisor;
}

// R = (stored * 100) / (unpacked + 1), signed with the product mod 2^32, shown as 100
// above 100 or below 0. Worked in 64 bits so that a zero divisor or INT32_MIN / -1
// (which 32-bit sums cannot rule out) cannot trap.
unsigned total_percent(uint32_t stored, uint32_t unpacked) {
  const int64_t product = static_cast<int32_t>(stored * 100u);
  const int64_t divisor = static_cast<int32_t>(unpacked + 1u);
  if (divisor == 0) return 100;
  const int64_t r = product / divisor;
  return (r > 100 || r < 0) ? 100u : static_cast<unsigned>(r);
}

void date_text(char* out, size_t size, uint16_t date) {
  std::snprintf(out, size, "%02d-%02d-%02d", date & 31, (date >> 5) & 15,
                ((date >> 9) + 80) % 100);
}

void time_text(char* out, size_t size, uint16_t time) {
  std::snprintf(out, size, "%02d-%02d-%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

void print_entry(bool short_form, const entry_header& e, const char* name) {
  const uint32_t r = entry_per_mille(e.entry_length, e.unpacked_size);
  const unsigned percent = r / 10u > 100u ? 100u : static_cast<unsigned>(r / 10u);
  const unsigned tenths = static_cast<unsigned>(r % 10u);
  const uint32_t shown_packed = e.entry_length > e.unpacked_size ? e.unpacked_size : e.entry_length;
  con_text_attr(7);
  if (short_form) {
    char date[16], time[16];
    date_text(date, sizeof date, e.date);
    time_text(time, sizeof time, e.time);
    con_printf(" %-12s", last_component(name));
    con_printf("   %9ld   %9ld     %3u.", as_long(e.unpacked_size), as_long(shown_packed), percent);
    con_printf("%1u%%", tenths);
    con_printf("  %8s  %8s  %08lX\r\n", date, time, static_cast<unsigned long>(e.crc));
  } else {
    con_printf(" %-40s", name);
    con_printf(" %9ld %9ld %3u.", as_long(e.unpacked_size), as_long(shown_packed), percent);
    con_printf("%1u%%", tenths);
    con_printf(" %08lX\r\n", static_cast<unsigned long>(e.crc));
  }
  con_text_attr(7);
}

}  // namespace

void list_archive(char command) {
  const bool short_form = command == 'l' || command == 'L';
  uint32_t count = 0, total_unpacked = 0, total_stored = 0;
  if (begin_walk(false) != 0) return;
  con_printf("\r\n%s", short_form ? short_heading : verbose_heading);
  print_separator();
  panel_entry item;
  char name[catalogue_name_size];
  for (;;) {
    std::memset(name, 0, sizeof name);
    if (enlist_entry(item, name, false) != 0) break;
    const entry_header& e = walk_state.entry;
    print_entry(short_form, e, name);
    total_unpacked += e.unpacked_size;
    total_stored += e.entry_length;
    ++count;
    if (seek_next_entry() != 0) break;
  }
  print_separator();
  const unsigned percent = total_percent(total_stored, total_unpacked);
  const char* archive_name = last_component(archive_state.current_archive);
  con_text_attr(7);
  if (short_form)
    con_printf(" %-12s   %9ld   %9ld       %3u%%", archive_name, as_long(total_unpacked),
               as_long(total_stored), percent);
  else
    con_printf(" %-12s%-28s %9ld %9ld   %3u%%", archive_name, " ", as_long(total_unpacked),
               as_long(total_stored), percent);
  con_printf(", %ld files\r\n", as_long(count));
}
