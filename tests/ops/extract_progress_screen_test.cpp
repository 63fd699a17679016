// The progress screen that add, test and extract open: three boxes, the work window,
// and what closing leaves behind in each face.
#include "ops/progress_screen.h"

#include <gtest/gtest.h>

#include "frame/settings.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/screen_fixture.h"

namespace {

// The tests draw into a freshly reset screen and read back its text cells, the console window's
// bounds and its attribute. The fixture resets the settings once per test, so each pass of a loop
// resets the video and the screen kit itself.
class progress_screen_test : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    reset_settings();
  }
};

TEST_F(progress_screen_test, opens_three_boxes_and_the_work_window) {
  for (const char* title : {compressing_title, testing_title, extracting_title}) {
    SCOPED_TRACE(title);
    video_reset();
    screen_kit_reset();
    open_progress_screen(title);
    EXPECT_NE(screen_text_row(1).find(title), std::string::npos);
    EXPECT_NE(screen_cells(2, 19, 37).find(" Active "), std::string::npos);
    EXPECT_NE(screen_cells(41, 19, 37).find(" Total "), std::string::npos);
    EXPECT_EQ(screen_cells(72, 20, 4), "  0%");
    int l, t, r, b;
    con_get_window(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{4, 3, 77, 17}));
    EXPECT_EQ(con_get_attr(), 0x8F);
  }
}

TEST_F(progress_screen_test, boxes_stay_on_the_command_line_and_go_in_the_shell) {
  for (int command_line : {1, 0}) {
    SCOPED_TRACE(command_line ? "command line" : "shell");
    video_reset();
    screen_kit_reset();
    // Gives the screen some text to bring back; on a blank screen, a close that merely cleared
    // everything would pass too.
    put_text(5, 5, 0x1F, "file view");
    const std::string before = screen_text();
    settings.command_line_mode = static_cast<uint8_t>(command_line);
    open_progress_screen(testing_title);
    con_puts(" Done");
    close_progress_screen();
    int l, t, r, b;
    con_get_window(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{1, 1, 80, 25}));
    // Both sides are booleans: with 0 (shell) the text must equal the snapshot, with 1 (command
    // line) it must differ from it.
    EXPECT_EQ(screen_text() == before, command_line == 0);
  }
}

}  // namespace
