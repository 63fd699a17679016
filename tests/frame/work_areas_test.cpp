// Tests of the engine work areas' lifetime: allocation in order on 16-byte boundaries,
// and a clean release when one of them cannot be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/program.h"
#include "frame/settings.h"

namespace {

std::vector<size_t> requested;
int fail_at = -1;  // index of the request that fails; -1: none

void* counting_malloc(size_t size) {
  int index = static_cast<int>(requested.size());
  requested.push_back(size);
  return index == fail_at ? nullptr : std::malloc(size);
}

uint8_t* const* areas_in_order() {
  static uint8_t* areas[6];
  areas[0] = work_areas.input;
  areas[1] = work_areas.output;
  areas[2] = work_areas.distance;
  areas[3] = work_areas.window;
  areas[4] = work_areas.chain;
  areas[5] = work_areas.hash_head;
  return areas;
}

TEST(WorkAreas, AllocatedInOrderOnParagraphBoundariesOverTheirWholeLength) {
  requested.clear();
  fail_at = -1;
  ASSERT_EQ(allocate_work_areas(counting_malloc), 0);
  const std::vector<size_t> sizes = {32832, 18432, 65536, 65536, 65536, 65536};
  std::vector<size_t> expected;
  for (size_t s : sizes) expected.push_back(s + 16);
  EXPECT_EQ(requested, expected);
  uint8_t* const* areas = areas_in_order();
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(areas[i], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(areas[i]) % 16, 0u);
    std::memset(areas[i], 0xA5, sizes[i]);  // the sanitizers see any overrun
  }
  release_work_areas();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(areas_in_order()[i], nullptr);
  release_work_areas();  // a second release finds nothing to do
}

TEST(WorkAreas, AFailedAllocationReleasesWhatWasAllocated) {
  for (int failing = 0; failing < 6; ++failing) {
    SCOPED_TRACE(failing);
    requested.clear();
    fail_at = failing;
    EXPECT_EQ(allocate_work_areas(counting_malloc), 1);
    EXPECT_EQ(requested.size(), static_cast<size_t>(failing + 1));  // nothing asked after the failure
    for (int i = 0; i < 6; ++i) EXPECT_EQ(areas_in_order()[i], nullptr);
  }
  fail_at = -1;
}

}  // namespace
