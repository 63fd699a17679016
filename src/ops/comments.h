// The archive comment: a text file stored as the first entry "COMMENT" of a new archive,
// and shown in the " Comment File " box whenever the archive is tested or extracted.
#pragma once

#include "ops/pack_source.h"
#include "ops/run_options.h"

constexpr const char* comment_stored_name = "COMMENT";  // stored name of the comment entry
constexpr int comment_entry_offset = 12;                  // the comment is the first entry

// Opens the comment file `comment_path` for the add that stores it: 0 with `source`
// ready for the storing step (named "COMMENT", never deleted by move mode), or 1 when
// the archive is made without comment: a file that cannot be opened (shown as "Unable
// to open file" and logged), an empty one, or one of 4 GiB or more (shown and logged).
int open_comment_file(const char* comment_path, pack_source* source);

// While one lives, the progress lines show " Comment File " and the engine delivers to
// the comment box: around the storing of the comment entry and around its showing.
struct comment_scope {
  comment_scope();
  ~comment_scope();
  comment_scope(const comment_scope&) = delete;
  comment_scope& operator=(const comment_scope&) = delete;
};

// At the start of a test or extract run: when the open archive has a comment, decodes
// its first entry into the comment box (one box and one wait per delivered chunk),
// with the progress line and CRC verdict of any entry and one processed file counted.
// `extracting` chooses the abort question. Nothing happens for an archive without
// comment. A damaged first entry shows " Bad Comment File " / " ARCHIVE DAMAGED ? ".
// Returns 1 when the comment was decoded (and counted in progress.files_processed,
// which the run's summary takes off again), 0 when it was not (none, damaged, or the
// abort question answered "Cancel").
int show_comment(bool extracting, const run_options& options = options_from_settings());
