// The BIOS tick count, the time of day and DOS packed dates over the host clocks.
#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_map>

namespace {

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The tick count starts when the program does.
const int64_t start_ns = monotonic_ns();

constexpr uint16_t pack_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t pack_clock(int hours, int minutes, int seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

}  // namespace

// The PC's timer ran at 1,193,182 Hz divided by 65,536: about 18.2 ticks a second.
uint32_t bios_ticks() {
  int64_t elapsed_us = (monotonic_ns() - start_ns) / 1000;
  return static_cast<uint32_t>(elapsed_us * 1193182 / (int64_t{65536} * 1000000));
}

void dos_time_of_day(int* hours, int* minutes, int* seconds) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  if (hours) *hours = local.tm_hour;
  if (minutes) *minutes = local.tm_min;
  if (seconds) *seconds = local.tm_sec;
}

void dos_delay(unsigned milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void dos_pack_time(int64_t unix_seconds, uint16_t* date, uint16_t* time_of_day) {
  time_t t = static_cast<time_t>(unix_seconds);
  tm local{};
  uint16_t d = pack_date(1980, 1, 1), c = pack_clock(0, 0, 0);  // before 1980, or unknown
  if (localtime_r(&t, &local) && local.tm_year + 1900 >= 1980) {
    int year = local.tm_year + 1900;
    if (year > 2107) {
      d = pack_date(2107, 12, 31);
      c = pack_clock(23, 59, 58);
    } else {
      d = pack_date(year, local.tm_mon + 1, local.tm_mday);
      c = pack_clock(local.tm_hour, local.tm_min, local.tm_sec);
    }
  }
  if (date) *date = d;
  if (time_of_day) *time_of_day = c;
}

namespace {

// mktime of a packed date and time, read as local time.
int64_t local_seconds(uint16_t date, int hours, int minutes, int seconds) {
  tm local{};
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = ((date >> 5) & 15) - 1;
  local.tm_mday = date & 31;
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  // A damaged date with month or day 0 means the first, not the month before.
  if (local.tm_mon < 0) local.tm_mon = 0;
  if (local.tm_mday == 0) local.tm_mday = 1;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

// The start of each local hour met so far, for the hours that run a full 3,600 seconds
// without a change of offset: mktime looks for a new zone file at every call (a stat),
// and extraction unpacks one time a file. An hour holding a change (or a damaged time
// past its end) goes to mktime itself. A new TZ value starts the table afresh; a zone
// file replaced while the program runs is not looked for again.
struct hour_start {
  int64_t seconds;
  bool whole;  // no offset change inside the hour
};
std::unordered_map<uint32_t, hour_start> hours_met;
std::string hours_zone = "\1";  // TZ when the table was filled; "\1" while unset

}  // namespace

int64_t dos_unpack_time(uint16_t date, uint16_t time_of_day) {
  const int hours = time_of_day >> 11, minutes = (time_of_day >> 5) & 63, seconds = (time_of_day & 31) * 2;
  if (hours > 23 || minutes > 59 || seconds > 58) return local_seconds(date, hours, minutes, seconds);
  const char* tz = std::getenv("TZ");
  if (hours_zone != (tz ? tz : "\1")) {
    hours_met.clear();
    hours_zone = tz ? tz : "\1";
  }
  const uint32_t key = (uint32_t{date} << 5) | static_cast<uint32_t>(hours);
  auto it = hours_met.find(key);
  if (it == hours_met.end()) {
    if (hours_met.size() >= 65536) hours_met.clear();
    const int64_t start = local_seconds(date, hours, 0, 0);
    const bool whole = start != -1 && local_seconds(date, hours, 59, 58) == start + 3598;
    it = hours_met.emplace(key, hour_start{start, whole}).first;
  }
  if (!it->second.whole) return local_seconds(date, hours, minutes, seconds);
  return it->second.seconds + minutes * 60 + seconds;
}
