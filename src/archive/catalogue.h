// The open archive and the walk over its chain of entries: opening and recognising an
// archive, checking its header, reading entries with running totals and progress, the
// archive view's items of one directory level, and the listing commands.
#pragma once
#include <cstdint>

#include "archive/panel_list.h"
#include "engine/format.h"
#include "platform/dos_files.h"

constexpr int catalogue_name_size = 80;  // stored names: at most 79 bytes and a NUL

// The " Please wait " box the counting walk opens at 300 entries (the shell closes it).
constexpr int wait_box_x1 = 26, wait_box_y1 = 8, wait_box_x2 = 56, wait_box_y2 = 12;
constexpr int wait_box_slot = 4;
constexpr uint32_t wait_box_threshold = 300;  // entry counter that opens the box

// The one open archive of the process.
struct open_archive_state {
  char current_archive[catalogue_name_size] = {};  // DOS path of the archive
  int file = -1;                 // the input slot: DOS handle, -1 when none is open
  dos_open_mode open_mode = open_read_write;  // as open_archive opened it (volumes reopen so)
  archive_header header;         // copy of the 12-byte header as last read
  uint8_t commented = 0;         // header byte 6: first entry is "COMMENT"
  uint8_t version = 0;           // header byte 4 (10 shows as "1.0")
  uint8_t enciphered = 0;        // header byte 5
  uint8_t volume_index = 0;      // header byte 8; non-zero: this file is a volume
  uint8_t locked = 0;            // header byte 9 minus 100 (mod 256); non-zero: locked
  // Set by the add operation before it reads an archive it is about to update, so the
  // header check can refuse volumes and protected archives.
  bool update_in_progress = false;
  bool update_password_set = false;  // a password is in force for that update
};
extern open_archive_state archive_state;

// The walk over the entries of the open archive.
struct catalogue_walk {
  uint32_t next_offset = 0;     // next entry, counted from the end of the archive header
  entry_header entry;           // entry header last read
  char name[catalogue_name_size] = {};  // its stored name, NUL-terminated
  uint8_t continuation = 0;     // continuation code of the entry last read
  uint32_t entry_position = 0;  // file position of that entry's header
  uint32_t entry_counter = 0;   // 1 at the start of a counting walk, +1 per advance
  uint32_t total_unpacked = 0;  // sum of unpacked sizes of the entries read
  uint32_t total_packed = 0;    // sum of their packed bytes (entry length - 20 - n)
  int abort_state = 0;          // 0 none; 1 when the user stopped the walk
  bool overran = false;         // an entry's length ran past the end of the file
  // Archive view: the directory shown ("" at the top, else ending in a backslash) and
  // the previous item's name ("SUB\" for a directory item).
  char view_dir[catalogue_name_size] = {};
  char view_previous[catalogue_name_size] = {};
};
extern catalogue_walk walk_state;

void catalogue_reset();  // closes the open archive and clears both records

// Closes the open archive, takes `path` as current_archive, opens it in `mode` and
// reads 4 bytes. Returns 1 when it opened and starts with "WUMP", else 0 (a file that
// opened stays open). Commands that only read (list, test, extract) open for reading,
// so archives on read-only media or of other users can be read; changes need writing.
int open_archive(const char* path, dos_open_mode mode = open_read_write);
// The same for list entry `index`, named by entry_file_name without backslash.
int open_archive(int32_t index);
void close_archive();  // closes the input slot if open

// Reads and checks the 12-byte header into archive_state. 0 usable, 1 not.
int read_archive_header();
// Starts a walk (counting: entry counter = 1). On a bad header the archive is closed
// and -1 returned; else 0 with the file positioned at the first entry.
int begin_walk(bool counting);
// Reads one entry header and its name at the current position into walk_state and
// `name` (catalogue_name_size bytes, cleared by the caller). 0 valid, 1 not.
int read_entry(char* name);
// Reads, accounts and (when `advance`) moves to the next entry; fills `item` with date,
// size, ratio, tenths, continuation code and header position. 0, or -1 at the end of
// the catalogue, on a bad entry or when the user stops (abort_state 1).
int enlist_entry(panel_entry& item, char* name, bool advance);
// Adds an entry length to next_offset, never past the end of the file, so every walk
// advances strictly and ends. Callers that walk with read_entry use it.
void step_next_offset(uint32_t entry_length);
// Positions the open file at 12 + next_offset. 0 on success.
int seek_next_entry();
// After a walk has stopped at an entry that cannot be read: true when that is the end
// of the chain, the end of the file with no entry running past it (or a split entry
// that fills its volume), false when damage hides what follows.
bool chain_reached_end();
// What chain_reached_end found wrong, for the user.
const char* chain_damage_reason();

// The archive view: items of `directory` ("" or nullptr for the top level, else ending
// in a backslash), one per file and one per subdirectory. Items already in the list
// (panel) are not repeated. Return 0 with `item` filled, or -1 when there is no more.
int first_view_item(panel_entry& item, const char* directory);
int next_view_item(panel_entry& item);

// Shortens `text` in place for display: at least `width` characters become exactly
// `width` (first character, ":\..." for style 0 or "\...." for style 1, then the
// last width - 6 characters). Returns text.
char* shorten_path(char* text, int width, int style);

// The commands l (short form, 'l' or 'L') and v (any other character): prints the
// catalogue of the open archive on the console.
enum listing_result : int {
  listing_whole = 0,      // every entry listed
  listing_no_header = 1,  // the archive header is unreadable: nothing printed
  listing_damaged = 2,    // the chain broke: the table ends at the damage
  listing_stopped = 3,    // the user stopped it
};
listing_result list_archive(char command);
