// The program's one compression stream and the glue that prepares it for an entry:
// values copied from the settings record, channels on platform handles, and hooks
// connected to the progress display, the comment box and the write-failure handler.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "ops/pack_source.h"
#include "ops/run_options.h"

// The process-wide stream: program_stream when the frame made one, else a stream made
// on first use (tests). The progress lines read the same stream.
engine_stream& linked_stream();

// Copies level, password_set and volume_index from the run's options and the password
// from the settings record, and connects the hooks: progress -> show_progress(0, kind)
// when progress_step_drawn, write_failure ->
// write_failure(), header_short -> error_box("Not Enough", " space "), comment_show ->
// show_comment_text. Other hooks (coded_write, input_next) are left as they are, for
// the volume writer to set. Call once per operation, before the first entry.
void link_engine_settings(engine_stream& s, const run_options& options);

// Packing: `source` the open file with its date and names (which must outlive the
// entry), `archive` the archive being written (handles of dos_files.h; -1 for none).
// Sets the per-entry values of the stream.
void link_engine_for_packing(engine_stream& s, const pack_source& source, int archive, uint32_t unpacked_size);

// Expanding: coded input from `archive` (positioned at the entry's coded data), decoded
// output to `output` (-1 when testing or showing the comment), with the archive's
// enciphered flag and check byte taken from the open-archive state.
void link_engine_for_expanding(engine_stream& s, int archive, int output, engine_deliver_mode mode,
                               uint32_t expected_crc, uint32_t read_cap);
