// The listing commands: the catalogue of the open archive as a console table, short
// (l) or verbose (v): sizes as unsigned 32-bit fields, ratios worked out exactly.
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

// Sizes and counts are unsigned 32-bit fields: a file of 4 GiB - 1 lists as 4294967295.
unsigned long as_unsigned(uint32_t v) { return static_cast<unsigned long>(v); }
unsigned long long as_total(uint64_t v) { return static_cast<unsigned long long>(v); }

// The last component of a stored name (or of a DOS path, after its drive).
const char* last_component(const char* path) {
  const char* start = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == ':') start = p + 1;
  return start;
}

// r = (entry length * 1000) / (unpacked + 1) in tenths of a percent. Worked in 64 bits:
// in 32 bits the product wraps from 4.3 MB of entry length on, and a 200 MB file
// listed 31 % instead of 0.6 %.
uint64_t entry_per_mille(uint32_t length, uint32_t unpacked) {
  return uint64_t{length} * 1000u / (uint64_t{unpacked} + 1u);
}

// R = (total stored * 100) / (total unpacked + 1), shown as 100 above 100. The totals
// are sums of 32-bit fields, kept in 64 bits so that neither they nor the product wrap.
unsigned total_percent(uint64_t stored, uint64_t unpacked) {
  const uint64_t r = stored * 100u / (unpacked + 1u);
  return r > 100 ? 100u : static_cast<unsigned>(r);
}

void date_text(char* out, size_t size, uint16_t date) {
  std::snprintf(out, size, "%02d-%02d-%02d", date & 31, (date >> 5) & 15,
                ((date >> 9) + 80) % 100);
}

void time_text(char* out, size_t size, uint16_t time) {
  std::snprintf(out, size, "%02d-%02d-%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

void print_entry(bool short_form, const entry_header& e, const char* name) {
  const uint64_t r = entry_per_mille(e.entry_length, e.unpacked_size);
  const unsigned percent = r / 10u > 100u ? 100u : static_cast<unsigned>(r / 10u);
  const unsigned tenths = static_cast<unsigned>(r % 10u);
  const uint32_t shown_packed = e.entry_length > e.unpacked_size ? e.unpacked_size : e.entry_length;
  con_text_attr(7);
  if (short_form) {
    char date[16], time[16];
    date_text(date, sizeof date, e.date);
    time_text(time, sizeof time, e.time);
    con_printf(" %-12s", last_component(name));
    con_printf("   %9lu   %9lu     %3u.", as_unsigned(e.unpacked_size), as_unsigned(shown_packed), percent);
    con_printf("%1u%%", tenths);
    con_printf("  %8s  %8s  %08lX\r\n", date, time, static_cast<unsigned long>(e.crc));
  } else {
    con_printf(" %-40s", name);
    con_printf(" %9lu %9lu %3u.", as_unsigned(e.unpacked_size), as_unsigned(shown_packed), percent);
    con_printf("%1u%%", tenths);
    con_printf(" %08lX\r\n", static_cast<unsigned long>(e.crc));
  }
  con_text_attr(7);
}

}  // namespace

listing_result list_archive(char command) {
  const bool short_form = command == 'l' || command == 'L';
  uint32_t count = 0;
  uint64_t total_unpacked = 0, total_stored = 0;
  if (begin_walk(false) != 0) return listing_no_header;
  walk_state.abort_state = 0;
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
  const listing_result result = walk_state.abort_state ? listing_stopped
                                : chain_reached_end()   ? listing_whole
                                                        : listing_damaged;
  print_separator();
  const unsigned percent = total_percent(total_stored, total_unpacked);
  const char* archive_name = last_component(archive_state.current_archive);
  con_text_attr(7);
  if (short_form)
    con_printf(" %-12s   %9llu   %9llu       %3u%%", archive_name, as_total(total_unpacked),
               as_total(total_stored), percent);
  else
    con_printf(" %-12s%-28s %9llu %9llu   %3u%%", archive_name, " ", as_total(total_unpacked),
               as_total(total_stored), percent);
  con_printf(", %lu files\r\n", as_unsigned(count));
  return result;
}
