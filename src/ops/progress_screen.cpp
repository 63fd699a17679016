// Opens and closes the progress screen shared by add, move, test and extract.
#include "ops/progress_screen.h"

#include "frame/settings.h"
#include "platform/video.h"
#include "screen/boxes.h"

namespace {

// One row per box: rectangle, title and save slot.
struct screen_box {
  int x1, y1, x2, y2;
  const char* title;  // nullptr: the operation's title
  int slot;
};
constexpr screen_box boxes[] = {
    {2, 1, 77, 17, nullptr, 0},      // the main box around the work window
    {2, 19, 38, 22, " Active ", 1},  // the current file's bar
    {41, 19, 77, 22, " Total ", 2},  // the run's bar
};
constexpr uint8_t box_attr = 0x8F;    // same as the work window
constexpr uint8_t title_attr = 0x8E;  // yellow on the same background, like the bar texts

}  // namespace

void open_progress_screen(const char* title) {
  for (const screen_box& b : boxes) open_box(b.x1, b.y1, b.x2, b.y2, box_attr, title_attr, b.title ? b.title : title, b.slot, false);
  reset_active_bar(title_attr);
  reset_total_bar(title_attr);
  set_work_window();
  con_clear();
  con_goto(1, 1);
}

void close_progress_screen() {
  set_whole_window();
  if (settings.command_line_mode) return;
  for (int i = static_cast<int>(std::size(boxes)) - 1; i >= 0; --i)
    close_box(boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2, boxes[i].slot);
}
