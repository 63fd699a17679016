// Byte plumbing of a stream: source reading, the coded output and input buffers,
// window delivery, the per-entry counters and the entry header writing.
#include <cstring>

#include "engine/engine_internal.h"
#include "engine/format.h"
#include "platform/dos_files.h"

namespace {

bool channel_open(const engine_channel& c) { return c.handle >= 0 || c.read || c.write; }

// A callback takes precedence over the handle here, as it does in channel_write and channel_seek.
// With neither, the result is -1, which callers treat as a failed or empty transfer.
int32_t channel_read(engine_channel& c, void* buffer, uint32_t count) {
  if (c.read) return c.read(c.ctx, buffer, count);
  if (c.handle < 0) return -1;
  return dos_read(c.handle, buffer, count);
}

int32_t channel_write(engine_channel& c, const void* data, uint32_t count) {
  if (c.write) return c.write(c.ctx, data, count);
  if (c.handle < 0) return -1;
  return dos_write(c.handle, data, count);
}

int32_t channel_seek(engine_channel& c, int32_t offset, int origin) {
  if (c.seek) return c.seek(c.ctx, offset, origin);
  if (c.handle < 0) return -1;
  return dos_seek(c.handle, offset, static_cast<dos_seek_origin>(origin));
}

// Header writes report a short write to the caller but never end the program.
bool channel_write_all(engine_channel& c, const void* data, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    int32_t w = channel_write(c, p, count);
    // Zero counts as failure along with negative results; otherwise a channel that accepts nothing
    // would keep this loop running forever.
    if (w <= 0) return false;
    p += w;
    count -= static_cast<uint32_t>(w);
  }
  return true;
}

// The stored name: the stored path when there is one, else the bare name (at most 79).
const char* entry_name(const engine_stream& s, uint8_t& length) {
  const char* name = (s.stored_path && s.stored_path[0]) ? s.stored_path : s.bare_name;
  // The limit of 79 also keeps the length within a uint8_t. A 100-character name is stored as its
  // first 79 characters, and without a name the length is 0.
  length = name ? static_cast<uint8_t>(strnlen(name, 79)) : 0;
  return name;
}

}  // namespace

std::unique_ptr<engine_stream> engine_stream_create() {
  auto s = std::make_unique<engine_stream>();
  std::memset(s->work.window, 0, sizeof s->work.window);
  fixed_codes_build(*s);  // the fixed codes never change: once per stream
  return s;
}

// Clears the counters and flags but leaves the window and the fixed codes alone. With position and
// fill both 0, the next in_get_byte has to refill.
void stream_reset(engine_stream& s) {
  s.output_count = 0;
  s.input_position = 0;
  s.input_fill = 0;
  s.bytes_written = 0;
  s.bytes_read = 0;
  s.entry_coded_size = 0;
  s.entry_source_size = 0;
  s.write_failed = false;
  s.decode_damaged = false;
  s.stop_requested = false;
}

// End of data, a read error and a stop request all come back as 0. The count must fit in 16 bits
// because the result is narrowed to uint16_t.
uint16_t source_read(engine_stream& s, uint8_t* buffer, uint32_t count) {
  if (s.stop_requested) return 0;
  int32_t n = count ? channel_read(s.source, buffer, count) : 0;
  if (n <= 0) return 0;
  s.entry_source_size += static_cast<uint32_t>(n);
  if (s.hooks.progress) s.hooks.progress(s.hooks.context, progress_add);
  crc_update(s, buffer, static_cast<uint32_t>(n));
  s.bytes_read += static_cast<uint32_t>(n);
  return static_cast<uint16_t>(n);
}

int out_write(engine_stream& s, engine_channel& channel, const void* data, uint32_t count) {
  // A closed channel returns 1 without setting write_failed or calling the hook; only a write that
  // was tried and failed does both.
  if (!channel_open(channel)) return 1;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    int32_t w = channel_write(channel, p, count);
    if (w <= 0) {
      s.write_failed = true;
      if (s.hooks.write_failure) s.hooks.write_failure(s.hooks.context);
      return 1;
    }
    p += w;
    count -= static_cast<uint32_t>(w);
  }
  return 0;
}

int out_flush(engine_stream& s) {
  // An empty buffer also returns 1, so the result alone does not prove a failure; write_failed
  // does.
  if (s.output_count == 0) return 1;
  uint8_t* buffer = s.work.output_buffer;
  // Enciphers in place, which works because the buffer is emptied on both paths below and the same
  // bytes never pass through here twice.
  if (encryption_in_force(s)) cipher_apply(s, buffer, s.output_count);
  int r = s.hooks.coded_write ? s.hooks.coded_write(s.hooks.context, buffer, s.output_count)
                              : out_write(s, s.archive, buffer, s.output_count);
  if (r != 0) {
    // Bytes that cannot be written are dropped, so the buffer never runs past its end.
    s.write_failed = true;
    s.output_count = 0;
    return 1;
  }
  s.bytes_written += s.output_count;
  s.output_count = 0;
  return 0;
}

void out_put_byte(engine_stream& s, uint8_t b) {
  s.work.output_buffer[s.output_count++] = b;
  // Counts bytes as they are buffered, while bytes_written grows only once a flush succeeds. The
  // flush result is not checked here; a failure stays recorded in write_failed.
  s.entry_coded_size++;
  if (s.output_count == output_chunk) out_flush(s);
}

void out_put_bytes(engine_stream& s, const uint8_t* data, uint32_t count) {
  while (count > 0) {
    // Room is never 0, because a full buffer is flushed at once and out_flush empties it even on
    // failure. With room for 3 and 10 bytes to store, 3 go in, the flush follows, and the other 7
    // continue in the emptied buffer.
    uint32_t room = output_chunk - s.output_count;
    uint32_t n = count < room ? count : room;
    std::memcpy(s.work.output_buffer + s.output_count, data, n);
    s.output_count = static_cast<uint16_t>(s.output_count + n);
    s.entry_coded_size += n;
    data += n;
    count -= n;
    if (s.output_count == output_chunk) out_flush(s);
  }
}

int in_refill(engine_stream& s) {
  s.input_fill = 0;
  if (!channel_open(s.archive)) {
    s.work.input_ended = true;
    return -1;
  }
  // A read_cap of 0 means no cap; a smaller value than input_chunk limits each read to that many
  // bytes.
  uint32_t want = (s.read_cap == 0 || s.read_cap >= input_chunk) ? input_chunk : s.read_cap;
  int32_t n;
  for (;;) {
    n = channel_read(s.archive, s.work.input_buffer, want);
    // A read error is handled as the end of this input, so the hook below may still supply more.
    if (n < 0) n = 0;
    if (n > 0 && s.archive_enciphered) cipher_apply(s, s.work.input_buffer, static_cast<uint32_t>(n));
    if (n > 0 || !s.hooks.input_next || !s.hooks.input_next(s.hooks.context)) break;
    // Worked out again because the hook may have changed read_cap.
    want = (s.read_cap == 0 || s.read_cap >= input_chunk) ? input_chunk : s.read_cap;
  }
  s.input_fill = static_cast<uint16_t>(n);
  if (n == 0) {
    s.work.input_ended = true;
    return -1;
  }
  s.bytes_read += static_cast<uint32_t>(n);
  // Byte 0 is returned directly, so the next in_get_byte starts at index 1.
  s.input_position = 1;
  return s.work.input_buffer[0];
}

int in_get_byte(engine_stream& s) {
  if (s.input_position < s.input_fill) return s.work.input_buffer[s.input_position++];
  int b = in_refill(s);
  if (b < 0) s.work.input_overrun++;
  return b;
}

int in_get_word(engine_stream& s) {
  // Two statements fix the order, low byte first: 0x34 then 0x12 gives 0x1234. Past the end each
  // missing byte becomes 0xFF, so the result is never negative and the end shows only in
  // input_ended and input_overrun.
  int lo = in_get_byte(s);
  int hi = in_get_byte(s);
  return (lo & 0xFF) | ((hi & 0xFF) << 8);
}

// Returns 0 only when the bytes were handled; an empty count, a stop request and a failed write
// all give 1. The checksum covers the bytes in every mode, including a test that writes nothing.
int window_deliver(engine_stream& s, uint32_t count) {
  if (count == 0) return 1;
  if (s.stop_requested) return 1;
  const uint8_t* window = round_start(s.work);
  crc_update(s, window, count);
  if (s.deliver_mode == deliver_comment) {
    if (s.hooks.comment_show) s.hooks.comment_show(s.hooks.context, window, count);
  } else if (s.deliver_mode == deliver_write) {
    if (out_write(s, s.output, window, count) != 0) return 1;
  }
  s.bytes_written += count;
  if (s.hooks.progress)
    s.hooks.progress(s.hooks.context, s.deliver_mode == deliver_test ? progress_test : progress_extract);
  s.output_count = 0;
  return 0;
}

void entry_begin(engine_stream& s) {
  // Remembers where the provisional header starts, so that entry_finish can overwrite it once
  // sizes and checksum are known.
  s.entry_position = channel_seek(s.archive, 0, seek_cur);
  uint8_t length;
  const char* name = entry_name(s, length);
  entry_header e;
  e.flags = entry_kind_bits;
  e.name_length = length;
  uint8_t bytes[entry_header_size];
  entry_to_bytes(e, bytes);
  bool ok = channel_write_all(s.archive, bytes, entry_header_size);
  if (ok && length) ok = channel_write_all(s.archive, name, length);
  if (!ok && s.hooks.header_short) s.hooks.header_short(s.hooks.context);
  s.volume_byte_count += entry_header_size + length;
}

// Needs entry_position from entry_begin. The mode tells whether the entry goes on after this part,
// and previous_continuation whether it came from an earlier one: modes 2, 2, 0 from a fresh start
// mark first, middle and last.
void entry_finish(engine_stream& s, int mode) {
  channel_seek(s.archive, s.entry_position, seek_set);
  uint8_t length;
  // Only the length is needed, since the name itself already follows the header and is not
  // rewritten.
  entry_name(s, length);
  entry_header e;
  e.name_length = length;
  e.unpacked_size = s.entry_unpacked_size;
  e.time = s.entry_time;
  e.date = s.entry_date;
  e.crc = s.crc_result;
  if (mode == 2 && s.previous_continuation == 2) {
    set_entry_continuation(e, continuation_middle);
    e.entry_length = middle_part_length;
  } else if (mode == 2) {
    // The volume file is full: everything after its header belongs to this part.
    set_entry_continuation(e, continuation_first);
    e.entry_length = s.volume_byte_count;
  } else if (s.previous_continuation == 2) {
    set_entry_continuation(e, continuation_last);
    e.entry_length = s.volume_byte_count;
  } else {
    set_entry_continuation(e, continuation_whole);
    // With 1000 coded bytes and an 8-character name this is 1008 plus entry_header_size.
    e.entry_length = s.entry_coded_size + length + entry_header_size;
  }
  seal_entry(e);
  uint8_t bytes[entry_header_size];
  entry_to_bytes(e, bytes);
  channel_write_all(s.archive, bytes, entry_header_size);  // a short rewrite is ignored
  // Back to the end, so that later writes append instead of overwriting the data after the header.
  channel_seek(s.archive, 0, seek_end);
  s.previous_continuation = static_cast<uint8_t>(mode);
}
