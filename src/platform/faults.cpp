// Fault switches for tests: the failures the file services are told to fake.
#include "platform/faults.h"

#include <cerrno>

// Holds the test switches that make writes, renames and deletes fail, plus a queue of temporary
// names to hand out. Setters arm a switch; the fault_before_ calls, made ahead of an operation,
// decide its fate and set errno when it must fail. The n-th write, rename and delete faults work
// once, while the write budget stays on until faults_reset. rearm folds the switches into
// faults_armed whenever one is set or used up.
bool faults_armed = false;

namespace {

struct fault_state {
  uint32_t writes_until_failure = 0;  // 0: off; 1: the next write fails
  int write_errno = 0;
  bool budget_on = false;
  uint64_t budget = 0;                // bytes that may still be written
  bool short_writes = false;          // take what is left instead of failing
  int budget_errno = 0;
  bool rename_fails = false;
  int rename_errno = 0;
  bool delete_fails = false;
  int delete_errno = 0;
  std::vector<std::string> stems;     // temporary names to use first, front first
};
fault_state faults;

void rearm() {
  faults_armed = faults.writes_until_failure || faults.budget_on || faults.rename_fails || faults.delete_fails ||
                 !faults.stems.empty();
}

}  // namespace

void fault_fail_nth_write(uint32_t n, int host_errno) {
  faults.writes_until_failure = n;
  faults.write_errno = host_errno;
  rearm();
}

void fault_limit_writes(uint64_t bytes, bool short_writes, int host_errno) {
  faults.budget_on = true;
  faults.budget = bytes;
  faults.short_writes = short_writes;
  faults.budget_errno = host_errno;
  rearm();
}

void fault_fail_next_rename(int host_errno) {
  faults.rename_fails = true;
  faults.rename_errno = host_errno;
  rearm();
}

void fault_fail_next_delete(int host_errno) {
  faults.delete_fails = true;
  faults.delete_errno = host_errno;
  rearm();
}

void fault_temporary_stems(const std::vector<std::string>& stems) {
  // Replaces names still waiting from an earlier call.
  faults.stems = stems;
  rearm();
}

void faults_reset() {
  faults = fault_state{};
  rearm();
}

int64_t fault_before_write(uint32_t count) {
  // Counts calls, so with n = 3 two writes pass and the third fails; at 0 the switch is off again.
  if (faults.writes_until_failure && --faults.writes_until_failure == 0) {
    rearm();
    errno = faults.write_errno;
    return -1;
  }
  if (!faults.budget_on || count <= faults.budget) return count;
  // With 10 bytes left, a write of 25 may pass on 10; with none left the answer is 0, without an
  // error.
  if (faults.short_writes) return static_cast<int64_t>(faults.budget);
  errno = faults.budget_errno;
  return -1;
}

void fault_after_write(uint32_t written) {
  // Clamped because the budget is unsigned and would wrap round to a huge allowance.
  if (faults.budget_on) faults.budget -= written <= faults.budget ? written : faults.budget;
}

bool fault_before_rename() {
  if (!faults.rename_fails) return false;
  faults.rename_fails = false;
  rearm();
  errno = faults.rename_errno;
  return true;
}

bool fault_before_delete() {
  if (!faults.delete_fails) return false;
  faults.delete_fails = false;
  rearm();
  errno = faults.delete_errno;
  return true;
}

std::string fault_next_temporary_stem() {
  if (faults.stems.empty()) return "";
  std::string stem = faults.stems.front();
  faults.stems.erase(faults.stems.begin());
  rearm();
  return stem;
}
