// Tests of the mouse layer: movement, hit tests, click tracking and the double click.
#include "screen/mouse.h"

#include "platform/mouse_driver.h"
#include "screen_fixture.h"

namespace {

using MouseTest = ScreenTest;

// Stands in for the clock of the double click, so a test sets the time between two presses
// exactly, without waiting.
uint32_t fake_ticks = 0;
uint32_t read_fake_ticks() { return fake_ticks; }

// Makes the next queued mouse report the driver's state.
void report(int col, int row, int buttons) {
  queue_mouse(col, row, buttons);
  // Queueing alone changes nothing yet; the pump takes the event in, so the queries that follow
  // see the new position and buttons.
  input_pump();
}

// The mouse is never attached here, so pointer_init finds none. A queued press must then leave
// each query at its neutral answer, even a hit test across a whole row.
TEST_F(MouseTest, NoMouseReportsNothing) {
  pointer_init(46, 1);
  EXPECT_FALSE(mouse_layer.pointer_present);
  queue_mouse(10, 10, 1);
  input_pump();
  EXPECT_EQ(pointer_buttons(), 0);
  EXPECT_EQ(pointer_moved(), 0);
  EXPECT_EQ(track_click(), 0);
  EXPECT_FALSE(double_click());
  EXPECT_FALSE(pointer_on(0, 79, 3));
}

TEST_F(MouseTest, InitPlacesThePointerAndRemembersThreeThree) {
  attach_mouse();
  EXPECT_TRUE(mouse_layer.pointer_present);
  EXPECT_EQ(mouse_layer.pointer_col, 3);
  EXPECT_EQ(mouse_layer.pointer_row, 3);
  int x, y, b;
  mouse_read(&x, &y, &b);
  // The driver works in pixels of 8 to a cell, so column 46, row 1 is (368, 8). The layer's own
  // remembered cell is still (3, 3), apart from where the pointer really is.
  EXPECT_EQ(x, 46 * 8);
  EXPECT_EQ(y, 8);
  EXPECT_TRUE(mouse_visible());
  pointer_hide();
  EXPECT_FALSE(mouse_visible());
  pointer_show();
  EXPECT_TRUE(mouse_visible());
}

// The result is 1 for right, 2 for left, 3 for down and 4 for up. (1, 9) is both left and down
// from (3, 3) and gives 2.
TEST_F(MouseTest, MovedReportsDirection) {
  struct row {
    int col, row, result;
  };
  // From (3, 3): a column change wins over a row change.
  const row rows[] = {{3, 3, 0}, {5, 3, 1}, {1, 9, 2}, {3, 4, 3}, {3, 1, 4}, {9, 9, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.col << "," << r.row);
    // Each row needs the remembered cell back at (3, 3), because pointer_moved stores the new
    // cell; that is also why its second call returns 0.
    SetUp();
    attach_mouse();
    report(r.col, r.row, 0);
    EXPECT_EQ(pointer_moved(), r.result);
    EXPECT_EQ(mouse_layer.pointer_col, r.col);
    EXPECT_EQ(mouse_layer.pointer_row, r.row);
    EXPECT_EQ(pointer_moved(), 0);
  }
}

TEST_F(MouseTest, OnAndInside) {
  attach_mouse();
  report(10, 5, 0);
  pointer_read();
  // Both column bounds of pointer_on are inclusive: column 10 matches as the first of 10..12 and
  // as the last of 8..10.
  EXPECT_TRUE(pointer_on(10, 12, 5));
  EXPECT_TRUE(pointer_on(8, 10, 5));
  EXPECT_FALSE(pointer_on(11, 12, 5));
  EXPECT_FALSE(pointer_on(10, 12, 4));
  EXPECT_TRUE(pointer_inside(9, 11, 4, 6));
  EXPECT_FALSE(pointer_inside(10, 11, 4, 6));  // bounds are exclusive
  EXPECT_FALSE(pointer_inside(9, 11, 5, 6));
}

TEST_F(MouseTest, TrackClickNeedsReleaseOnTheSameRow) {
  struct row {
    const char* name;
    int release_col, release_row, result;
  };
  const row rows[] = {
      {"release on the same cell", 10, 5, 1},
      {"release elsewhere on the row", 30, 5, 1},
      {"release on another row cancels", 10, 6, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    attach_mouse();
    // The button is already down when track_click starts; the queued events then hold it, drag it
    // to the release cell and let go.
    report(10, 5, 1);
    queue_mouse(10, 5, 1);
    queue_mouse(r.release_col, r.release_row, 1);
    queue_mouse(r.release_col, r.release_row, 0);
    EXPECT_EQ(track_click(), r.result);
    // A cancelled click also waits for the button to come up, so the same press cannot be taken
    // for another click.
    EXPECT_EQ(pointer_buttons(), 0);
  }
}

TEST_F(MouseTest, TrackClickAnimatesTheRecordedButton) {
  attach_mouse();
  draw_button(20, 8, true, 10, "Ok", 0x78, false);
  report(22, 8, 1);
  // The probe looks once the queue is empty, while the button is still held, and only then queues
  // the release. That catches the pressed look before track_click draws the button normally again.
  probe_then([] { queue_mouse(22, 8, 0); });
  EXPECT_EQ(track_click(), 1);
  ASSERT_TRUE(probe.taken);
  EXPECT_EQ(probe.attr(20, 8), 0x70);  // pressed: the face moved one column right
  EXPECT_EQ(probe.attr(30, 8), 0xFF);
  EXPECT_EQ(screen_attr(20, 8), 0xFF);  // released: drawn normally again
  EXPECT_EQ(screen_attr(30, 8), 0x78);
  EXPECT_EQ(screen_cells(30, 8, 1), "▄");
}

TEST_F(MouseTest, DoubleClickWithinSixTicks) {
  struct row {
    uint32_t gap;
    bool double_click;
  };
  // The gap is measured from press to press: a second press 5 ticks after the first still counts,
  // one at 6 does not.
  const row rows[] = {{1, true}, {5, true}, {6, false}, {40, false}};
  set_click_tick_source(read_fake_ticks);
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "gap " << r.gap);
    SetUp();
    attach_mouse();
    fake_ticks = 1000;
    double_click_start();
    fake_ticks = 1100;
    report(30, 10, 1);
    EXPECT_FALSE(double_click());
    EXPECT_FALSE(double_click());  // still the same press
    // The release is polled as well, so double_click sees the button up and can take the next
    // press as a new one.
    report(30, 10, 0);
    EXPECT_FALSE(double_click());
    fake_ticks = 1100 + r.gap;
    report(30, 10, 1);
    EXPECT_EQ(double_click(), r.double_click);
    EXPECT_FALSE(double_click());  // held on: one double click per press
  }
  // The SetUp calls in the loop leave the tick source in place, so it has to be removed by hand or
  // later tests would run on the fake clock.
  set_click_tick_source(nullptr);
}

TEST_F(MouseTest, RightButtonIsNoDoubleClick) {
  set_click_tick_source(read_fake_ticks);
  attach_mouse();
  // The time stands still for the whole test, so the gap is always 0 and only the buttons can
  // refuse the double click.
  fake_ticks = 500;
  report(1, 1, 1);
  double_click();
  report(1, 1, 0);
  double_click();
  report(1, 1, 2);
  EXPECT_FALSE(double_click());
  report(1, 1, 3);
  EXPECT_FALSE(double_click());  // left and right together is not "exactly left"
  set_click_tick_source(nullptr);
}

TEST_F(MouseTest, SuspendActsAsNoMouse) {
  attach_mouse();
  report(10, 10, 1);
  // The returned state goes back to pointer_resume, which restores what was there before instead
  // of simply switching the mouse on. The press held throughout is seen again afterwards.
  bool was = pointer_suspend();
  EXPECT_TRUE(was);
  EXPECT_EQ(pointer_buttons(), 0);
  pointer_resume(was);
  EXPECT_EQ(pointer_buttons(), 1);
}

}  // namespace
