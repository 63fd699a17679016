// Tests of the program's compression stream: made once at start-up, released at exit,
// and "Not Enough" territory when it cannot be had.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "frame/program.h"
#include "frame/settings.h"

namespace {

std::unique_ptr<engine_stream> no_memory() { throw std::bad_alloc(); }
std::unique_ptr<engine_stream> nothing_made() { return nullptr; }

TEST(ProgramStream, MadeOnceAndReleased) {
  ASSERT_EQ(create_program_stream(), 0);
  ASSERT_NE(program_stream, nullptr);
  // The work areas are whole and usable over their full length.
  std::memset(program_stream->work.window, 0xA5, sizeof program_stream->work.window);
  release_program_stream();
  EXPECT_EQ(program_stream, nullptr);
  release_program_stream();  // a second release finds nothing to do
}

TEST(ProgramStream, AStreamThatCannotBeHadIsReportedNotThrown) {
  for (auto create : {no_memory, nothing_made}) {
    EXPECT_EQ(create_program_stream(create), 1);
    EXPECT_EQ(program_stream, nullptr);
  }
}

}  // namespace
