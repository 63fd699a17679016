// Fault switches for tests: make the platform's writes and renames fail on purpose.
#pragma once
#include <cstdint>

// Each switch arms one fault; faults_reset disarms them all. When nothing is armed the
// file services pay one test of a flag.
void fault_fail_nth_write(uint32_t n, int host_errno);  // the n-th dos_write from now (1 = next) fails
// After `bytes` more bytes have been written in total, writes fail with host_errno
// (short_writes false) or take only what is left of the budget and then nothing.
void fault_limit_writes(uint64_t bytes, bool short_writes, int host_errno);
void fault_fail_next_rename(int host_errno);  // the next dos_rename fails
void faults_reset();

// ---- For the file services.
extern bool faults_armed;
// Decides the fate of a write of `count` bytes: returns the number of bytes that may go
// to the host (count when no fault applies), or -1 with errno set when it must fail.
int64_t fault_before_write(uint32_t count);
void fault_after_write(uint32_t written);  // charges the budget
bool fault_before_rename();                // true (errno set) when the rename must fail
