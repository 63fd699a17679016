// Stores the comment file as a new archive's first entry and shows an archive's comment
// in the " Comment File " box when it is tested or extracted.
#include "ops/comments.h"

#include <cstdio>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "engine/engine.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/engine_link.h"
#include "platform/dos_files.h"
#include "platform/video.h"
#include "screen/boxes.h"

namespace {

constexpr uint64_t largest_comment = 0xFFFFFFFFull;  // sizes are 32-bit in the format
constexpr uint8_t bar_text_attr = 0x8E;

void set_name(char* out, const char* text) { std::snprintf(out, progress_name_size, "%s", text); }

// ---- Storing.

// A comment file that cannot be used is reported the way the packing pass reports a
// file it cannot open, and logged under its path alone.
void report_unusable(const char* box_line, const char* log_text, const char* path) {
  set_name(progress.bare_name, "");
  report_file_error(box_line, path, std::string(log_text) + path);
}

// ---- Showing.

int comment_progress_kind = progress_test;  // the line the comment's progress calls write
uint8_t last_shown_byte = 0;                // the byte before the chunk being shown

void on_comment_progress(void*, int) { show_progress(0, comment_progress_kind); }

// A comment written on Linux ends its lines with LF alone, which the console would show
// as a staircase; each such line end is shown as CR LF. The stored text is not changed.
void on_comment_text(void*, const uint8_t* data, uint32_t count) {
  std::vector<uint8_t> text;
  text.reserve(size_t(count) + count / 8 + 1);
  for (uint32_t i = 0; i < count; ++i) {
    if (data[i] == '\n' && last_shown_byte != '\r') text.push_back('\r');
    text.push_back(data[i]);
    last_shown_byte = data[i];
  }
  show_comment_text(text.data(), static_cast<uint32_t>(text.size()));
}

// Reads the first entry's record and name into walk_state. 0 when it is valid.
int read_comment_record() {
  char name[catalogue_name_size] = {};
  if (archive_state.file < 0) return 1;
  if (dos_seek(archive_state.file, comment_entry_offset, seek_set) != comment_entry_offset) return 1;
  return read_entry(name);
}

// Decodes the comment entry whose record was just read, into the comment box; the
// progress line and CRC verdict follow as for any entry.
void decode_comment(bool extracting, const run_options& options) {
  const entry_header e = walk_state.entry;
  engine_stream& s = linked_stream();
  link_engine_settings(s, options);
  progress.unpacked_size = e.unpacked_size;
  reset_active_bar(bar_text_attr);
  stream_reset(s);
  link_engine_for_expanding(s, archive_state.file, -1, deliver_comment, e.crc, e.entry_length);
  const engine_hooks kept = s.hooks;
  comment_progress_kind = extracting ? progress_extract : progress_test;
  last_shown_byte = 0;
  s.hooks.comment_show = on_comment_text;
  s.hooks.progress = on_comment_progress;
  entry_expand(s);
  s.hooks = kept;
  progress.files_processed += 1;
  show_progress(0, comment_progress_kind);
  crc_verdict();
}

}  // namespace

comment_scope::comment_scope() { progress.showing = true; }
comment_scope::~comment_scope() { progress.showing = false; }

int open_comment_file(const char* comment_path, pack_source* source) {
  const int handle = dos_open(comment_path, open_read);
  if (handle < 0) {
    report_unusable("Unable to open file", "Unable to open file", comment_path);
    return 1;
  }
  const int64_t length = dos_file_size(handle);
  // A header that announces a comment must be followed by one: check the size first.
  if (length <= 0 || static_cast<uint64_t>(length) > largest_comment) {
    dos_close(handle);
    if (length > 0) report_unusable("File of 4 GiB or more", "File of 4 GiB or more not stored: ", comment_path);
    return 1;
  }
  *source = pack_source{handle, 0, 0, "", comment_stored_name, true};
  dos_get_ftime(handle, &source->date, &source->time);
  return 0;
}

int show_comment(bool extracting, const run_options& options) {
  if (!archive_state.commented) return 0;
  const comment_scope showing;
  con_printf("Reading commentary from archive ...\r\n");
  set_name(progress.bare_name, comment_stored_name);
  progress.stored_path[0] = '\0';
  if (read_comment_record() != 0) {
    error_box(" Bad Comment File ", " ARCHIVE DAMAGED ? ");
    con_printf(" NOT OK !\r\n");
    note_failure();
    return 0;
  }
  if (abort_query(extracting ? "Abort Extracting ?" : "Abort Testing ?", false) == 1) return 0;
  decode_comment(extracting, options);
  return 1;
}
