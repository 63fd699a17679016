// The archive comment: a text file stored as the first entry "COMMENT" of a new archive,
// and shown in the " Comment File " box whenever the archive is tested or extracted.
#pragma once

constexpr const char* comment_stored_name = "COMMENT";  // stored name of the comment entry
constexpr int comment_entry_offset = 12;                  // the comment is the first entry

// Writes the header of the new archive that add_state.output holds and, when the
// comment file (settings.comment_path) can be read and is not empty, the comment
// entry behind it with the header's comment flag set. A file that cannot be opened is
// shown ("Unable to open file") and logged; it, and an empty file, clear
// settings.comment_set and leave a header without comment flag. `archive_path`
// becomes the current archive name. Returns write_header's result (0 ok).
int store_comment(const char* archive_path);

// At the start of a test or extract run: when the open archive has a comment, decodes
// its first entry into the comment box (one box and one wait per delivered chunk),
// with the progress line and CRC verdict of any entry and one processed file counted.
// `extracting` chooses the abort question. Nothing happens for an archive without
// comment. A damaged first entry shows " Bad Comment File " / " ARCHIVE DAMAGED ? ".
// Returns 1 when the comment was decoded (and counted in progress.files_processed,
// which the run's summary takes off again), 0 when it was not (none, damaged, or the
// abort question answered "Cancel").
int show_comment(bool extracting);
