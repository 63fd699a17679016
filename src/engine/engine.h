// Public face of the compression engine: the stream record, its hooks and the calls the
// operations make to pack and unpack one entry.
//
// A stream owns every buffer it needs (allocated once, with the stream); nothing is
// allocated per entry. All engine functions take the stream by reference, so two
// streams can run side by side. The engine never reads the settings record: the caller
// copies the few values it needs into the stream before each entry.
//
// Packing one file:   set level, password_set/password, volume_index, stored_path or
//   bare_name, entry_unpacked_size, entry_time, entry_date; source.handle = the file,
//   archive.handle = the archive positioned at its end; stream_reset; entry_compress.
//   The archive header's byte 5 is encryption_in_force(), byte 7 password_check_byte().
// Unpacking one entry: set password, archive_enciphered, archive_password_check,
//   expected_crc, read_cap (the entry length field), deliver_mode and output.handle;
//   archive positioned at the entry's coded data; stream_reset; entry_expand; then
//   compare crc_result with the entry's CRC-32.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/engine_state.h"

// A byte channel: a platform file handle, or functions of the caller's (memory buffers
// in tests). When a function pointer is set it is used instead of the handle.
struct engine_channel {
  int handle = -1;  // platform file handle (dos_files.h); -1 when none
  int32_t (*read)(void* ctx, void* buffer, uint32_t count) = nullptr;         // bytes read; 0 at end, -1 on error
  int32_t (*write)(void* ctx, const void* data, uint32_t count) = nullptr;    // bytes taken; -1 on error
  int32_t (*seek)(void* ctx, int32_t offset, int origin) = nullptr;           // new offset or -1; origin as dos_seek_origin
  void* ctx = nullptr;  // passed to the three functions above
};

// Where a delivered window goes while expanding.
enum engine_deliver_mode : uint8_t {
  deliver_write = 0,    // write to the output channel (extracting)
  deliver_test = 1,     // checksum only (testing)
  deliver_comment = 2,  // hand to hooks.comment_show (showing the archive comment)
};

// Progress kinds passed to hooks.progress.
enum engine_progress_kind : int {
  progress_add = 7,      // a source chunk was read
  progress_test = 8,     // a window was delivered while testing
  progress_extract = 9,  // a window was delivered while extracting or showing a comment
};

// Calls out of the engine, set by its caller. Every hook may be null (then nothing
// happens, or the default named in its comment applies). All receive `context`.
struct engine_hooks {
  void* context = nullptr;  // handed to every hook below
  // Replaces the plain write of a full or final output chunk (the volume writer). Returns
  // 0 when the chunk was taken, 1 when there was nowhere to put it. Default: out_write
  // to the archive channel.
  int (*coded_write)(void* context, const uint8_t* data, uint32_t count) = nullptr;
  // The archive input ran dry: return true after switching the archive channel to the
  // next volume (and updating read_cap / expected_crc if needed); the read is repeated.
  bool (*input_next)(void* context) = nullptr;
  // Receives the delivered window bytes in deliver_comment mode.
  void (*comment_show)(void* context, const uint8_t* data, uint32_t count) = nullptr;
  // Called after every source chunk read (kind 7) and every window delivered (8, 9).
  void (*progress)(void* context, int kind) = nullptr;
  // A write of coded or decoded data took nothing or failed ("Write fault."). Expected
  // not to return; if it does, the write reports failure and the stream carries on.
  void (*write_failure)(void* context) = nullptr;
  // An entry header or name was written short ("Not Enough" / " space "); packing goes on.
  void (*header_short)(void* context) = nullptr;
  // Observes every symbol the match finder emits (tests): distance 0 and the byte for a
  // literal, else distance 1..32,506 and length - 3.
  void (*symbol_trace)(void* context, uint16_t distance, uint16_t value) = nullptr;
};

constexpr int password_capacity = 100;      // 99 characters and the terminating zero
constexpr uint8_t password_check_value = 0xA5;  // the fixed byte whose encipherment is the check byte

struct engine_stream {
  // ---- Set by the caller before an entry (copied from the settings record etc.) ----
  uint8_t level = 0;                    // packing level 0..7 (row of the level table)
  bool password_set = false;            // a password is in force
  char password[password_capacity] = {};  // NUL-terminated password text; never logged
  uint8_t volume_index = 0;             // 0 single file, else volume size index (no encipherment)
  bool archive_enciphered = false;      // expanding: the archive header's enciphered flag
  uint8_t archive_password_check = 0;   // expanding: the header's password check byte
  uint32_t expected_crc = 0;            // expanding: CRC-32 from the entry header
  uint32_t read_cap = 0;                // expanding: entry length field; 0 = no cap (bytes per refill)
  engine_deliver_mode deliver_mode = deliver_write;  // expanding: where windows go
  const char* stored_path = nullptr;    // packing: stored path (relative, upper case) or empty/null
  const char* bare_name = nullptr;      // packing: bare name, used when stored_path is empty
  uint32_t entry_unpacked_size = 0;     // packing: file length found at opening, bytes
  uint16_t entry_time = 0;              // packing: DOS packed file time
  uint16_t entry_date = 0;              // packing: DOS packed file date

  // ---- Channels and hooks ----
  engine_channel source;   // packing: file being packed (read)
  engine_channel archive;  // packing: archive written (write, seek); expanding: coded input (read)
  engine_channel output;   // expanding: extracted file (write) in deliver_write mode
  engine_hooks hooks;

  // ---- Counters and results, readable by the caller at any time (progress lines) ----
  uint16_t output_count = 0;        // bytes held in the output buffer, 0..16,384
  uint16_t input_position = 0;      // next byte to take from the input buffer
  uint16_t input_fill = 0;          // valid bytes in the input buffer
  uint32_t bytes_written = 0;       // coded bytes written (packing) / decoded bytes delivered (expanding)
  uint32_t bytes_read = 0;          // source bytes read (packing) / coded bytes read (expanding)
  uint32_t entry_coded_size = 0;    // every byte put into the output buffer for this entry
  uint32_t entry_source_size = 0;   // source bytes read for this entry
  uint32_t crc_register = 0xFFFFFFFF;  // running CRC-32 state
  uint32_t crc_result = 0;          // value of the last crc_update: the entry's CRC-32 so far
  int32_t entry_position = 0;       // archive offset of the entry header written last
  uint8_t previous_continuation = 0;  // mode of the last entry_finish (1 normal, 2 split)
  uint32_t volume_byte_count = 0;   // volume writer: bytes in the current volume after its header
  uint16_t volume_tail = 0;         // volume writer: size of the last piece written there
  uint8_t last_block_type = 0;      // type of the block last coded: 0 stored, 1 fixed, 2 dynamic
  bool write_failed = false;        // a coded or decoded write failed during this entry
  bool decode_damaged = false;      // expanding: the stream was found corrupt and decoding stopped
  // Set by the caller (its progress hook) to end the entry early: packing then reads no
  // more source, decoding delivers no more windows (and reads as damaged).
  bool stop_requested = false;

  // ---- Work areas and internal state (allocated with the stream) ----
  engine_work work;
};

// A fresh stream with zeroed work areas; the program makes one at start-up.
std::unique_ptr<engine_stream> engine_stream_create();

// CRC-32 (reflected, polynomial 0xEDB88320). Without data (null): register = 0xFFFFFFFF,
// returns 0. With data: updates the register, returns register ^ 0xFFFFFFFF and stores
// it as crc_result.
uint32_t crc_update(engine_stream& s, const void* data, uint32_t count);
// Raw register update, for checksums outside a stream (names): returns the new register.
uint32_t crc32_register(uint32_t reg, const void* data, uint32_t count);

// Clears the per-entry counters (output count, input position and fill, bytes written
// and read, entry coded and source size). Call before each entry.
void stream_reset(engine_stream& s);

// Packs the source channel as the next entry of the archive channel: entry header and
// name, coded stream, final header rewritten in place. A failed coded write shows in
// write_failed.
void entry_compress(engine_stream& s);
// entry_compress with the parse spread over threads; the bytes are those of one thread.
// threads <= 1 (and packing into volumes) is entry_compress itself. The source is read
// whole into memory first.
struct parallel_pack_report {
  uint32_t chunks = 0;  // chunks the source was parsed in
  uint32_t joined = 0;  // chunks whose parse met the one arriving from before
};
struct parallel_pack_options {
  int threads = 1;
  uint32_t chunk_size = 0;  // source bytes per speculative chunk; 0 = the segment over the threads, one more
  int refuse_chunk = -1;    // tests: the parse arriving at this chunk never takes it over
  parallel_pack_report* report = nullptr;  // filled when set
  // Source bytes the speculative parses may run ahead of the joined parse: with the
  // chunk size it bounds the memory held (0 = 6 MB).
  uint32_t segment_size = 0;
};
void entry_compress_parallel(engine_stream& s, const parallel_pack_options& options);
// Decodes the entry whose coded data starts at the archive channel's position, after
// the password check; crc_result is then the CRC-32 of what was delivered, and
// decode_damaged says the password was refused or the stream was found corrupt.
void entry_expand(engine_stream& s);

// Encryption applies when a non-empty password is set and the archive is not split.
// (An empty password counts as no password: nothing is enciphered or flagged.)
bool encryption_in_force(const engine_stream& s);
// Byte 7 of the archive header: the check value enciphered with a fresh keystream.
// Only meaningful when encryption_in_force.
uint8_t password_check_byte(engine_stream& s);
// Whether the next entry may be decoded; keys the cipher for it when enciphered.
bool password_check(engine_stream& s);
void cipher_key(engine_stream& s);                               // RC4 keyed from the password
void cipher_apply(engine_stream& s, uint8_t* bytes, uint32_t count);  // XOR with the keystream

// Entry header writing, also used by the volume writer. entry_begin writes the
// provisional header and name at the archive's current offset and adds their size to
// volume_byte_count; entry_finish (mode 1 normal end, 2 split by the volume writer)
// rewrites it complete and returns to the end. A first or last part's entry length is
// volume_byte_count, so the volume writer adds every piece it writes before calling
// entry_finish (2).
void entry_begin(engine_stream& s);
void entry_finish(engine_stream& s, int mode);

// Writes the output buffer (enciphered when encryption is in force) through
// hooks.coded_write or the archive channel. 0 written, 1 nothing to write or nowhere.
int out_flush(engine_stream& s);
// Writes all of data to a channel, retrying partial writes; a write that takes nothing
// or fails calls hooks.write_failure. 0 success, 1 channel not open or failure.
int out_write(engine_stream& s, engine_channel& channel, const void* data, uint32_t count);
