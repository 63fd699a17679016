// Clock services: the BIOS tick count and the time of day.
#pragma once
#include <cstdint>

uint32_t bios_ticks();           // 18.2 per second from the monotonic clock, near 0 at start
void dos_time_of_day(int* hours, int* minutes, int* seconds);
void dos_delay(unsigned milliseconds);
// DOS packed date/time of a host time, clamped to 1980-01-01 .. 2107-12-31 23:59:58.
void dos_pack_time(int64_t unix_seconds, uint16_t* date, uint16_t* time);
int64_t dos_unpack_time(uint16_t date, uint16_t time);  // local time back to seconds
