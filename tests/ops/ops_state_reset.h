// Puts every process-wide record the operations touch back to its start state, so each
// operations test begins from a freshly started program.
#pragma once

#include "archive/archive_lock.h"
#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/add_files.h"
#include "ops/extract_files.h"
#include "ops/select_files.h"
#include "ops/update_archive.h"
#include "ops/volumes.h"
#include "platform/faults.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/mouse.h"

inline void reset_operation_state() {
  input_test_mode();
  video_reset();
  screen_kit_reset();
  mouse_layer_reset();
  faults_reset();
  catalogue_reset();
  panel_reset();
  reset_settings();
  reset_file_spec();
  reset_run_outcome();
  selection_reset();
  archive_unlock(change_lock);
  own_files = own_files_record{};
  progress_reset();
  add_state_reset();
  extract_run_reset();
  update_begin();
  volume_writer_reset();
  volume_run_reset();
}
