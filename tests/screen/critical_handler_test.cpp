// Tests of the critical-error handler: its messages, its box, and retry or fail through
// the platform's file services.
#include "screen/critical_handler.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "screen/keys.h"
#include "screen_fixture.h"
#include "support/temp_dir.h"

namespace {

class CriticalHandlerTest : public ScreenTest {
 protected:
  // The base part runs first, so the handler is installed on a fresh screen. TearDown goes the
  // other way: planned faults and the handler are removed before the screen goes, so neither
  // reaches the next test.
  void SetUp() override {
    ScreenTest::SetUp();
    install_error_handler();
  }
  void TearDown() override {
    faults_reset();
    set_critical_handler(nullptr);
    ScreenTest::TearDown();
  }
};

// Codes outside 0..15 take the text of code 2, as 16 and -1 show.
TEST_F(CriticalHandlerTest, MessageTable) {
  struct row {
    int code;
    const char* message;
  };
  const row rows[] = {{0, "Write protect."},     {2, "Drive or device not ready."},
                      {4, "Data error (CRC)."},  {9, "Printer out of paper."},
                      {12, "General failure."},  {15, "Invalid disk change."},
                      {16, "Drive or device not ready."}, {-1, "Drive or device not ready."}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_STREQ(critical_message(r.code), r.message);
  }
}

// The low part of ax is the drive, 0 for A and 3 for D, and bit 0x8000 marks a character device,
// which has no drive letter and reads as out of paper whatever the code. Retry is honoured only
// for some codes: 2, 7 and 12 fail even then. Code 40 borrows the text of code 2 but not its
// behaviour, so it can be retried.
TEST_F(CriticalHandlerTest, BoxAndAnswers) {
  struct row {
    const char* name;
    int code;
    unsigned ax;
    std::function<void()> keys;
    const char* message;
    critical_answer answer;
  };
  const auto retry = [] { queue_extended(scan_right); queue_key(key_enter); };
  const auto abort_key = [] { queue_key(key_enter); };
  const auto esc = [] { queue_key(key_escape); };
  const row rows[] = {
      {"write protect, Retry", 0, 0, retry, "A: Write protect.", critical_retry},
      {"write protect, Abort", 0, 0, abort_key, "A: Write protect.", critical_fail},
      {"write protect, Esc never passes", 0, 0, esc, "A: Write protect.", critical_fail},
      {"not ready fails even on Retry", 2, 0, retry, "A: Drive or device not ready.",
       critical_fail},
      {"unknown media fails even on Retry", 7, 3, retry, "D: Unknown media type.", critical_fail},
      {"general failure fails even on Retry", 12, 2, retry, "C: General failure.", critical_fail},
      {"a code above 15 reads as not ready", 40, 1, retry, "B: Drive or device not ready.",
       critical_retry},
      {"a character device is out of paper", 0, 0x8000, retry, "Printer out of paper.",
       critical_fail},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ScreenTest::SetUp();
    probe_then(r.keys);
    EXPECT_EQ(critical_error_box(r.code, r.ax), r.answer);
    ASSERT_TRUE(probe.taken);
    std::string dashes;
    for (int i = 0; i < 21; ++i) dashes += "─";
    EXPECT_EQ(cells(probe.rows[6], 15, 51), "╔" + dashes + " Error " + dashes + "╗");
    std::string m = r.message;
    // The box spans columns 15..65, so its middle is 15 + 25 = 40. "A: Write protect." has 17
    // characters and starts at 40 - 8 = 32.
    int start = 15 + 25 - int(m.size()) / 2;
    EXPECT_EQ(cells(probe.rows[8], start, int(m.size())), m);
    EXPECT_NE(probe.rows[10].find("Abort"), std::string::npos);
    EXPECT_NE(probe.rows[10].find("Retry"), std::string::npos);
    EXPECT_EQ(probe.attr(22, 10), 0xFF);  // "Abort" is the focused default
  }
}

TEST_F(CriticalHandlerTest, MouseIsSuspendedWhileTheBoxIsUpForFailingCodes) {
  attach_mouse();
  // A click on Retry is not seen while the mouse is suspended: the box waits for keys.
  queue_mouse(52, 10, 1);
  queue_mouse(52, 10, 0);
  queue_pause();
  queue_key(key_escape);
  // Code 2 fails whichever button is chosen, so the answer alone cannot show whether the click was
  // taken. The empty queue does: had the click ended the box, the pause and Esc would still be
  // there.
  EXPECT_EQ(critical_error_box(2, 0), critical_fail);
  EXPECT_EQ(queued_events(), 0u);  // the box ended on the Esc, not on the click
  EXPECT_TRUE(mouse_layer.pointer_present);  // restored afterwards
}

TEST_F(CriticalHandlerTest, MouseWorksInTheRetryBox) {
  attach_mouse();
  queue_mouse(52, 10, 1);
  queue_mouse(52, 10, 0);
  // No key is queued, so only the click on the second button can give this answer.
  EXPECT_EQ(critical_error_box(0, 0), critical_retry);
}

struct TempDir : test_support::temp_dir {
  TempDir() : test_support::temp_dir("taq_critical_") {}
};

TEST_F(CriticalHandlerTest, ReadOnlyFileSystemWriteRetriesThroughTheBox) {
  platform_init();
  TempDir dir;
  std::string dos = dos_path_of_host(dir.path()) + "\\OUT.BIN";
  ASSERT_FALSE(dos.empty());
  int h = dos_create(dos.c_str());
  ASSERT_GE(h, 0);
  // Only the first write fails, with the error that the handler shows as write protection.
  // Choosing Retry repeats the write, which then succeeds, so the caller sees 4 bytes written and
  // never learns of the error.
  fault_fail_nth_write(1, EROFS);
  // The focus starts on "Abort", so Tab is needed before Enter to reach "Retry".
  probe_then([] { queue_key(key_tab); queue_key(key_enter); });  // Retry
  EXPECT_EQ(dos_write(h, "data", 4), 4);
  ASSERT_TRUE(probe.taken);
  EXPECT_NE(probe.rows[8].find("C: Write protect."), std::string::npos);
  dos_close(h);
  EXPECT_EQ(access((dir.path() + "/OUT.BIN").c_str(), F_OK), 0);
}

TEST_F(CriticalHandlerTest, NotReadyFailsTheCallWhicheverButton) {
  platform_init();
  TempDir dir;
  std::string dos = dos_path_of_host(dir.path()) + "\\OUT.BIN";
  int h = dos_create(dos.c_str());
  ASSERT_GE(h, 0);
  fault_fail_nth_write(1, ENOMEDIUM);
  probe_then([] { queue_key(key_tab); queue_key(key_enter); });  // Retry, to no avail
  // A second attempt would succeed, because only the first write is set to fail. The result -1
  // therefore proves that no retry took place although the button was chosen.
  EXPECT_EQ(dos_write(h, "data", 4), -1);
  ASSERT_TRUE(probe.taken);
  EXPECT_NE(probe.rows[8].find("C: Drive or device not ready."), std::string::npos);
  dos_close(h);
}

}  // namespace
