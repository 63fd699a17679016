// Prepares the program's compression stream for an entry: settings, channels and hooks.
#include "ops/engine_link.h"

#include <cstring>
#include <memory>

#include "archive/catalogue.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "platform/dos_files.h"
#include "screen/boxes.h"

namespace {

// Used only when the frame made no stream (tests of the operations).
std::unique_ptr<engine_stream> fallback_stream;

// After each source chunk or delivered window: the progress line and bars (when the
// file is large enough for them to be seen moving), then the abort poll, so that a long
// file shows how far it is and can be stopped.
void on_progress(void*, int kind) {
  if (progress_step_drawn(kind)) show_progress(0, kind);
  const char* message = kind == progress_add ? "Abort Compression" : kind == progress_test ? "Abort Testing ?" : "Abort Extracting ?";
  if (progress.stream && abort_query_in_file(message) == 1) progress.stream->stop_requested = true;
}
void on_write_failure(void*) { write_failure(); }
void on_header_short(void*) { error_box("Not Enough", " space "); }
void on_comment(void*, const uint8_t* data, uint32_t count) { show_comment_text(data, count); }

engine_channel handle_channel(int handle) {
  engine_channel c;
  c.handle = handle;
  return c;
}

// The file being packed, read no further than the length it had when it was opened:
// bytes it gains meanwhile would make the entry longer than its header says.
struct bounded_source {
  int handle = -1;
  uint32_t left = 0;  // bytes still to be read
};
bounded_source packed_file;

int32_t read_bounded(void* ctx, void* buffer, uint32_t count) {
  bounded_source& b = *static_cast<bounded_source*>(ctx);
  if (count > b.left) count = b.left;
  if (count == 0) return 0;
  const int32_t n = dos_read(b.handle, buffer, count);
  if (n > 0) b.left -= static_cast<uint32_t>(n);
  return n;
}

}  // namespace

engine_stream& linked_stream() {
  if (program_stream) return *program_stream;
  if (!fallback_stream) fallback_stream = engine_stream_create();
  return *fallback_stream;
}

void link_engine_settings(engine_stream& s, const run_options& options) {
  s.level = options.level;
  s.password_set = options.password_set != 0;
  static_assert(sizeof s.password >= sizeof settings.password);
  std::memcpy(s.password, settings.password, sizeof settings.password);
  s.volume_index = options.volume_index;
  s.hooks.progress = on_progress;
  s.hooks.write_failure = on_write_failure;
  s.hooks.header_short = on_header_short;
  s.hooks.comment_show = on_comment;
  progress.stream = &s;
}

void link_engine_for_packing(engine_stream& s, const pack_source& source, int archive, uint32_t unpacked_size) {
  packed_file = bounded_source{source.handle, unpacked_size};
  s.source = handle_channel(source.handle);
  s.source.read = read_bounded;
  s.source.ctx = &packed_file;
  s.archive = handle_channel(archive);
  s.stored_path = source.stored_path;
  s.bare_name = source.bare_name;
  s.entry_unpacked_size = unpacked_size;
  s.entry_date = source.date;
  s.entry_time = source.time;
}

void link_engine_for_expanding(engine_stream& s, int archive, int output, engine_deliver_mode mode,
                               uint32_t expected_crc, uint32_t read_cap) {
  s.archive = handle_channel(archive);
  s.output = handle_channel(output);
  s.deliver_mode = mode;
  s.expected_crc = expected_crc;
  s.read_cap = read_cap;
  s.archive_enciphered = archive_state.enciphered != 0;
  s.archive_password_check = archive_state.header.password_check;
}
