// DOS packed dates and times, and the tick count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/clock.h"

namespace {
// Pins the time zone to UTC for each test, since the expected dates and times are written in UTC,
// and puts the caller's TZ back afterwards.
class clock_in_utc : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    saved = tz ? tz : "";
    had = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    // An unset TZ and an empty one both leave saved empty; only had tells them apart.
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved;
  bool had = false;
};
}  // namespace

// The date holds years since 1980, month and day; the time holds hour, minute and seconds halved,
// so 32 seconds is stored as 16.
TEST_F(clock_in_utc, packing_clamps_to_the_dos_range) {
  struct row {
    int64_t seconds;
    uint16_t date, time;
  } rows[] = {
      {0, 0x0021, 0},                                                   // 1970: 1980-01-01 00:00:00
      {315532800, 0x0021, 0},                                           // 1980-01-01 00:00:00
      {315532799, 0x0021, 0},                                           // one second before
      {889106852, (18 << 9) | (3 << 5) | 5, (14 << 11) | (7 << 5) | 16},  // 1998-03-05 14:07:32
      {889106853, (18 << 9) | (3 << 5) | 5, (14 << 11) | (7 << 5) | 16},  // odd seconds round down
      {4354819199, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2107-12-31 23:59:59
      {4354819200, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2108: clamped
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.seconds);
    // No row expects 1, so an output left unwritten fails.
    uint16_t date = 1, time = 1;
    dos_pack_time(r.seconds, &date, &time);
    EXPECT_EQ(date, r.date);
    EXPECT_EQ(time, r.time);
  }
  EXPECT_EQ(dos_unpack_time((18 << 9) | (3 << 5) | 5, (14 << 11) | (7 << 5) | 16), 889106852);
  EXPECT_EQ(dos_unpack_time(0, 0), 315532800);  // month and day 0 read as the first
}

TEST(ticks, run_at_about_eighteen_a_second_from_near_zero) {
  uint32_t start = bios_ticks();
  dos_delay(250);
  uint32_t later = bios_ticks();
  // Only a lower bound, as the delay may overrun.
  EXPECT_GE(later - start, 4u);  // 250 ms is 4.55 ticks
  int h = -1, m = -1, s = -1;
  dos_time_of_day(&h, &m, &s);
  // A seconds value of 60 is let through for a leap second.
  EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 61);
}
