// Progress lines, the Total bar, the CRC verdict, the summary's time and rate figures,
// the error counter and log file, the comment box and the write-failure exit.
#include "frame/progress.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "frame/settings.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/mouse.h"

// Draws the state of a running add, test or extract, and handles what goes wrong during it. The
// operations fill in the shared progress record, and show_progress then picks the line for the
// kind of work and draws the Total bar from that record and the counters of the current stream.
// crc_verdict judges a decoded entry and passes a mismatch to log_line, which counts errors
// whether or not the log is open. write_failure is the one path here that ends the program,
// closing the archive and the run's output on its way out.
progress_record progress;
progress_hooks_record progress_hooks;

void progress_reset() {
  // The two surviving fields are copied out first because the assignment below puts the whole
  // record back to its defaults.
  const uint8_t spinner = progress.spinner_position;
  engine_stream* stream = progress.stream;
  progress = progress_record{};
  progress.spinner_position = spinner;
  progress.stream = stream;
}

namespace {

// Attributes of the work window's lines.
constexpr uint8_t attr_line = 0x8F;     // ordinary progress text
constexpr uint8_t attr_comment = 0x8B;  // the comment being stored or shown
constexpr uint8_t attr_good = 0x8A;     // ratio, "Ok!"
constexpr uint8_t attr_bad = 0x8C;      // "BAD!"
constexpr uint8_t attr_bar = 0x82;      // bar of bytes read or delivered
constexpr uint8_t attr_coded_bar = 0x8E;  // bar of coded bytes over it (add)

// Spinner only for large files of a single-file archive: below these sizes a file is
// over before a turning character could be seen.
constexpr uint32_t add_spinner_threshold = 100000;
constexpr uint32_t test_spinner_threshold = 50000;

constexpr int bar_x_active = 3, bar_x_total = 42, bar_y = 21;
constexpr int name_width = 56;

// A stream set in the record wins over the program's own. Both may be null, so callers test the
// result, and stream_value reads a missing stream as 0.
engine_stream* stream() { return progress.stream ? progress.stream : program_stream; }
uint32_t stream_value(uint32_t engine_stream::*field) {
  engine_stream* s = stream();
  return s ? s->*field : 0;
}

// Only ASCII a to z change; bytes above 127 stay as they are.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The part of a name after its last backslash.
const char* last_component(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  return slash ? slash + 1 : name;
}

// shorten_path is given a writable buffer, so the text is copied first, cut to 159 characters and
// a NUL.
std::string shortened(const std::string& text, int width, int style) {
  char buffer[progress_name_size * 2];
  const size_t length = std::min(std::strlen(text.c_str()), sizeof buffer - 1);
  std::memcpy(buffer, text.c_str(), length);
  buffer[length] = '\0';
  return shorten_path(buffer, width, style);
}

// `text` left-aligned in at least `width` characters (printf's "%-*s").
void append_left(std::string& line, const std::string& text, size_t width) {
  line += text;
  if (text.size() < width) line.append(width - text.size(), ' ');
}

bool spinner_allowed(uint32_t threshold) {
  return progress.unpacked_size >= threshold && settings.volume_index == 0 &&
         archive_state.volume_index == 0;
}

void write_label_twice(const char* label) {
  con_puts(label);  // may wrap onto a fresh line
  con_putch('\r');
  con_puts(label);  // so this one starts at the line's first column
}

void show_add_line(int final) {
  engine_stream* s = stream();
  const uint32_t source = s ? s->entry_source_size : 0;
  const uint32_t coded = s ? s->entry_coded_size : 0;
  // Without a stream the block type counts as 1, so the label falls to " Adding    " and not "
  // Storing   ".
  const uint8_t last_block = s ? s->last_block_type : 1;
  con_text_attr(progress.showing ? attr_comment : attr_line);
  const char* label = progress.replacing ? " Replacing " : last_block == 0 ? " Storing   " : " Adding    ";
  write_label_twice(label);
  std::string name;
  if (progress.showing)
    name = " Comment File ";
  else if (progress.stored_path[0])
    name = shortened(upper(progress.stored_path), name_width, 1);
  else
    name = upper(progress.bare_name);
  // Padding to 56 characters wipes the rest of a longer name drawn earlier on the same row.
  con_printf("%-56s", name.c_str());
  if (final) {
    con_text_attr(attr_good);
    unsigned r = per_mille(coded, source);
    // Coded data can be larger than its source, so the figure is capped at 100.0%. As an example,
    // 1234 coded bytes of 5000 give 246, printed as " 24." and then "6%".
    if (r > 1000) r = 1000;
    con_printf("%3d.", r / 10);
    con_printf("%d%%", r % 10);
    con_text_attr(attr_line);
  } else {
    const char c = spinner_allowed(add_spinner_threshold) ? next_spinner_char() : ' ';
    // The carriage return leaves the cursor at the start of the row, so the next call draws over
    // this line. The final form has none.
    con_printf(" %c\r", c);
  }
  const std::string bar_label = upper(last_component(progress.bare_name));
  // Both bars are scaled to the unpacked size, and the coded one must come second because it lies
  // over the first. With 100000 of 200000 bytes read and 40000 coded, they stand at 50 and 20
  // percent.
  percent_bar(bar_x_active, bar_y, attr_bar, percent_of(source, progress.unpacked_size), bar_label.c_str(), false);
  percent_bar(bar_x_active, bar_y, attr_coded_bar, percent_of(coded, progress.unpacked_size), "", true);
  // The coded size is a running figure for the file, so it is added only on the final call; adding
  // it after every chunk would count the same bytes repeatedly.
  if (final) progress.total_packed += coded;
}

void show_test_line() {
  con_text_attr(progress.showing ? attr_comment : attr_line);
  write_label_twice(" Testing ");
  const char c = spinner_allowed(test_spinner_threshold) ? next_spinner_char() : ' ';
  char name[progress_name_size * 2];
  if (progress.showing) {
    std::snprintf(name, sizeof name, "%s", " Comment File ");
  } else {
    // The archive's path in front of the name unless the name holds it; cut to fit as
    // snprintf would, without its cost on every entry.
    size_t shown = 0;
    auto append = [&](const char* text) {
      // The copy is limited to the room left, so shown stays at 159 or less and the closing NUL
      // fits.
      const size_t n = std::min(std::strlen(text), sizeof name - 1 - shown);
      std::memcpy(name + shown, text, n);
      shown += n;
    };
    if (!std::strstr(progress.bare_name, panel.archive_path)) append(panel.archive_path);
    append(progress.bare_name);
    name[shown] = '\0';
    upper_in_place(name, shown);
    shorten_path(name, name_width, 1);
  }
  // " %-56s     %c\r"
  char line[progress_name_size * 2 + 16];
  const size_t length = std::strlen(name);
  const size_t padded = std::max<size_t>(length, 56);
  line[0] = ' ';
  std::memcpy(line + 1, name, length);
  // The blanks fill the name up to 56 characters and add the five before the spinner. A
  // 10-character name gets 46 + 5 = 51.
  std::memset(line + 1 + length, ' ', padded - length + 5);
  line[1 + padded + 5] = c;
  line[1 + padded + 6] = '\r';
  // The length is one leading space, the padded name, five blanks, the spinner and the carriage
  // return: 64 characters for a name of up to 56.
  con_write(line, padded + 8);
  percent_bar(bar_x_active, bar_y, attr_bar, percent_of(stream_value(&engine_stream::bytes_written), progress.unpacked_size),
              last_component(progress.bare_name), false);
}

void show_extract_line() {
  if (progress.showing) {
    con_text_attr(attr_comment);
    con_puts(" Checking Commentary File\r");
    con_text_attr(attr_line);
    // The comment has no bar of its own, but show_progress still draws the Total bar after this
    // return.
    return;
  }
  std::string target = progress.extract_path;
  if (progress.with_paths && !std::strchr(progress.bare_name, '\\')) target += panel.archive_path;
  target += progress.bare_name;
  // Splitting drops the stored directories from the name. With target directory "C:\OUT\" and
  // entry "DOCS\A.TXT", a run without paths shows "C:\OUT\A.TXT".
  const dos_path_parts parts = split_dos_path(target);
  const std::string n = parts.name + parts.ext;
  if (progress.with_paths)
    con_printf(" Extracting %s ", shortened(target, 57, 0).c_str());
  else
    con_printf(" Extracting %s ", shortened(std::string(progress.extract_path) + n, 32, 0).c_str());
  con_putch('\r');
  percent_bar(bar_x_active, bar_y, attr_bar, percent_of(stream_value(&engine_stream::bytes_written), progress.unpacked_size),
              n.c_str(), false);
}

void show_total_bar(int kind) {
  if (progress.files_to_do == 0) return;
  int p;
  // A count of files would stand still during a single-file run, so the bar follows bytes instead:
  // those read when adding, those delivered otherwise.
  if (progress.files_to_do == 1) {
    const uint32_t done = kind == progress_add ? stream_value(&engine_stream::bytes_read)
                                               : stream_value(&engine_stream::bytes_written);
    p = percent_of(done, progress.unpacked_size);
  } else {
    p = percent_of(progress.files_processed, progress.files_to_do);
  }
  // The expected count is raised in the record itself, so the text below cannot read "6 from 5".
  if (progress.files_processed > progress.files_to_do) progress.files_to_do = progress.files_processed;
  std::string text;
  append_left(text, std::to_string(progress.files_processed), 5);
  text += " from ";
  append_left(text, std::to_string(progress.files_to_do), 6);
  percent_bar(bar_x_total, bar_y, attr_bar, p, text.c_str(), false);
}

// The log file: a platform handle, appended to.
int log_handle = -1;

}  // namespace

uint16_t per_mille(uint32_t part, uint32_t whole) {
  // This keeps part * 1000 within 32 bits: 1,000,000 gives 1,000,000,000, and the largest 32-bit
  // part, once divided, gives 4,294,967,000. For 2,500,000 of 5,000,000 the sum is 2500 * 1000 /
  // 5000 = 500.
  if (part > 1000000) {
    part /= 1000;
    whole /= 1000;
  }
  // This also covers a whole below 1000 that the scaling above turned into 0.
  if (whole == 0) whole = 1;
  return static_cast<uint16_t>(static_cast<uint32_t>(part * 1000u) / whole);
}

char next_spinner_char() {
  static const char wheel[4] = {'|', '/', static_cast<char>(0xC4), '\\'};
  if (progress.spinner_position >= 4) {
    progress.spinner_position = 0;
    return wheel[0];
  }
  return wheel[progress.spinner_position++];
}

bool progress_step_drawn(int kind) { return progress_step_drawn(kind, progress.unpacked_size); }

bool progress_step_drawn(int kind, uint32_t size) {
  // Extraction shares the test threshold. Volumes are not considered here, so a step may be drawn
  // whose spinner is blank.
  return size >= (kind == progress_add ? add_spinner_threshold : test_spinner_threshold);
}

void show_progress(int final, int kind) {
  switch (kind) {
    case progress_add: show_add_line(final); break;
    case progress_test: show_test_line(); break;
    case progress_extract: show_extract_line(); break;
    // An unknown kind draws nothing, not even the Total bar.
    default: return;
  }
  show_total_bar(kind);
}

bool crc_verdict() {
  engine_stream* s = stream();
  // The CRC-32 alone misses a stream that delivered more or fewer bytes than the
  // entry's size says (a damaged size field, a file that shrank while it was packed).
  const bool good = s && !s->decode_damaged && s->crc_result == s->expected_crc &&
                    s->bytes_written == progress.unpacked_size;
  // The starting columns differ by one so that both words end in column 73.
  con_goto(good ? 71 : 70, con_where_y());
  con_text_attr(good ? attr_good : attr_bad);
  con_puts(good ? "Ok!" : "BAD!");
  if (!good) log_line("CRC failed (CRC BAD), incorrect password?");
  con_text_attr(attr_line);
  return good;
}

void log_line(const char* message) {
  // The count comes before the test of the handle, so errors are counted with the log closed too.
  ++progress.error_count;
  if (log_handle < 0) return;
  int h, m, sec;
  dos_time_of_day(&h, &m, &sec);
  char line[256];
  if (progress.bare_name[0])
    std::snprintf(line, sizeof line, " %02d:%02d:%02d : File %-15s %s\n", h, m, sec, progress.bare_name, message);
  else
    std::snprintf(line, sizeof line, " %02d:%02d:%02d : %s\n", h, m, sec, message);
  log_append(line);
}

void elapsed_line(uint32_t start_ticks) { write_elapsed(bios_ticks() - start_ticks); }

void write_elapsed(uint32_t ticks) {
  const int32_t t = static_cast<int32_t>(ticks);
  const int32_t s = t / 18, f = t % 18;
  con_printf(" %d.%d sec", static_cast<int>(s), static_cast<int>(f));
  const uint16_t c = static_cast<uint16_t>(s * 100 + f * 10);
  // A run of 0 ticks makes the divisor 0; leaving here keeps the divisions below from dividing by
  // zero.
  if (c == 0) return;
  const int32_t d = static_cast<int32_t>(progress.files_processed * 100);
  con_printf(",  %d.%d files/sec. ", static_cast<int>(d / c), static_cast<int>(d % c));
}

void write_failure() {
  std::string host_path;
  int error = 0;
  // The box alone says nothing of which file or why: on the command line the host's
  // own words go to standard error, as other Linux tools give them.
  if (dos_take_write_failure(host_path, error) && settings.command_line_mode) {
    std::fprintf(stderr, "taq: %s: %s\n", host_path.empty() ? "write" : host_path.c_str(), std::strerror(error));
    std::fflush(stderr);
    error_box_quiet("Write fault.", "");
  } else {
    error_box("Write fault.", "");
  }
  con_puts("\r\n");
  close_archive();
  // The output must be closed here: program_exit does not return, and std::exit does not unwind
  // the stack, so no cleanup in the calling functions would run.
  if (progress_hooks.close_output) progress_hooks.close_output();
  note_failure();
  program_exit(1);
}

int wait_key_or_click() {
  for (;;) {
    // Keys are looked at before the end of input, so those already waiting are still delivered
    // before Esc is reported.
    if (key_waiting()) {
      dos_delay(100);
      return key_read();
    }
    if (pointer_buttons() == 1) return 0;
    if (input_exhausted()) return 27;  // nothing can come: behave as Esc, never hang
    input_idle();
  }
}

void show_comment_text(const uint8_t* bytes, uint32_t count) {
  const int cx = con_where_x(), cy = con_where_y();
  open_box(1, 1, 78, 23, attr_comment, 0x8E, " Comment File ", 11, false);
  con_text_attr(attr_line);
  con_window(3, 3, 78, 23);
  // The count alone ends the text; a zero byte does not.
  for (uint32_t i = 0; i < count; ++i) con_putch(static_cast<char>(bytes[i]));
  put_centered(1, 78, 23, 0x8E, " Press A Key ");
  wait_key_or_click();
  close_box(1, 1, 78, 23, 11);
  // These are fixed coordinates, not the window found on entry, so a caller using another window
  // must set it again.
  con_window(4, 3, 77, 17);
  con_text_attr(attr_line);
  con_goto(cx, cy);
}

// ---- The log file.

int log_open() {
  // Closing first keeps a second call from losing the earlier handle, and leaves the log marked as
  // off if the opening below fails.
  log_close();
  int handle = dos_exists(log_file_name) ? dos_open(log_file_name, open_write) : dos_create(log_file_name);
  if (handle < 0) return -1;
  // An existing log is opened at its start, so without this move the new text would overwrite the
  // old.
  dos_seek(handle, 0, seek_end);
  // The handle must be stored before the header is written, since log_append drops text while it
  // is negative.
  log_handle = handle;
  settings.log_enabled = 1;
  uint16_t date = 0, time = 0;
  dos_pack_time(static_cast<int64_t>(std::time(nullptr)), &date, &time);
  // The packed date holds the day in bits 0 to 4, the month in bits 5 to 8 and the years since
  // 1980 above them.
  const int day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  const bool archive_open = archive_state.file >= 0;
  char header[256];
  std::snprintf(header, sizeof header, "\n%s - %02d-%02d-%02d\n%28s   %12s \n", " TAQ Error Report ", day, month, year,
                archive_open ? "Archive " : "", archive_open ? archive_state.current_archive : "");
  log_append(header);
  return 0;
}

void log_close() {
  if (log_handle >= 0) dos_close(log_handle);
  log_handle = -1;
  settings.log_enabled = 0;
}

void log_append(const char* text) {
  if (log_handle < 0) return;
  // Conversion can change the length, so the write uses the converted text's size.
  const std::string host = host_text(text, std::strlen(text));
  dos_write(log_handle, host.data(), static_cast<uint32_t>(host.size()));
}
