// Fault switches for tests: make the platform's writes, renames and deletes fail on
// purpose, and choose the names of temporary files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Each switch arms one fault; faults_reset disarms them all. When nothing is armed the
// file services pay one test of a flag.
void fault_fail_nth_write(uint32_t n, int host_errno);  // the n-th dos_write from now (1 = next) fails
// After `bytes` more bytes have been written in total, writes fail with host_errno
// (short_writes false) or take only what is left of the budget and then nothing.
void fault_limit_writes(uint64_t bytes, bool short_writes, int host_errno);
void fault_fail_next_rename(int host_errno);  // the next dos_rename fails
void fault_fail_next_delete(int host_errno);  // the next dos_delete fails
// The next temporary names dos_create_temp tries are "TQ<stem>.)1(" for these stems
// (six characters each, in order) before any random one: a test can plant links there.
void fault_temporary_stems(const std::vector<std::string>& stems);
void faults_reset();

// ---- For the file services.
extern bool faults_armed;
// Decides the fate of a write of `count` bytes: returns the number of bytes that may go
// to the host (count when no fault applies), or -1 with errno set when it must fail.
int64_t fault_before_write(uint32_t count);
void fault_after_write(uint32_t written);  // charges the budget
bool fault_before_rename();                // true (errno set) when the rename must fail
bool fault_before_delete();                // true (errno set) when the delete must fail
// The stem the next temporary name must use, or "" for a random one.
std::string fault_next_temporary_stem();
