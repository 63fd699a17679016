// Tests of the ways out of the program: the fatal report, the installed shutdown, and
// the exit status each of them leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/program.h"
#include "frame/settings.h"
#include "platform/video.h"

namespace {

// Standard output of the dying child goes to its standard error, where the death test
// can read it, with a mark around each piece.
presenter_ops to_stderr;
void send_standard_output_to_stderr() {
  to_stderr = *plain_presenter();
  to_stderr.standard_output = [](const char* bytes, size_t count) {
    std::fprintf(stderr, "[%.*s]", static_cast<int>(count), bytes);
  };
  presenter_install(&to_stderr);
}

TEST(ProgramExitDeathTest, ReportFatalPrintsTheMessageOnItsOwnLineAndEndsWithStatus1) {
  EXPECT_EXIT(
      {
        send_standard_output_to_stderr();
        report_fatal("Write fault.");
      },
      testing::ExitedWithCode(1), "\\[\nWrite fault\\.\n\\]");
}

TEST(ProgramExitDeathTest, TheInstalledShutdownReceivesTheStatus) {
  EXPECT_EXIT(
      {
        set_program_exit([](int status) {
          std::fprintf(stderr, "shutdown %d\n", status);
          std::_Exit(status);
        });
        program_exit(3);
      },
      testing::ExitedWithCode(3), "shutdown 3");
}

TEST(ProgramExitDeathTest, ShutdownReleasesTheStreamAndExitsWithTheStatus) {
  EXPECT_EXIT(
      {
        if (create_program_stream() != 0) std::_Exit(99);
        shutdown_program(10);
      },
      testing::ExitedWithCode(10), "");
}

TEST(ProgramExitDeathTest, AShutdownDuringShutdownExitsAtOnceWithItsOwnStatus) {
  // An exit handler that shuts down again stands for a fault met while ending.
  EXPECT_EXIT(
      {
        std::atexit([] { shutdown_program(3); });
        shutdown_program(0);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
