// The emulated BIOS keyboard: the input queue, the terminal byte decoder and the
// standard input reader that feeds it when there is no terminal.
#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <string>

#include "platform/dos_names.h"
#include "platform/mouse_driver.h"
#include "platform/stop_signals.h"
#include "platform/video.h"

namespace {

using steady = std::chrono::steady_clock;

struct keyboard_record {
  std::deque<input_event> queue;     // keys and mouse reports not yet taken
  bool test_mode = false;            // the queue alone is the input
  const input_source_ops* source = nullptr;  // nullptr: standard input
  bool source_done = false;          // the source reported its end
  uint8_t shift = 0;                 // held shift keys (tests, key-release terminals)
  int pending_scan = -1;             // scan code still to deliver after its zero byte
  bool pending_alt = false;          // that scan code came from an Alt chord
  bool last_poll_took_mouse = false; // the last pump applied a mouse report
  std::string fd_bytes;              // undecoded bytes read from a descriptor
  steady::time_point fd_last_byte;   // when the last of them arrived
  steady::time_point last_present;   // rate limit of showing the screen on polls
};
keyboard_record kb;
int decoder_buttons = 0;             // button mask carried across SGR mouse reports

constexpr int lone_escape_ms = 30;   // an ESC with nothing after it for this long is Esc
constexpr int idle_wait_ms = 10;

bool source_read(int timeout_ms);

void apply_leading_shifts() {
  while (!kb.queue.empty() && kb.queue.front().kind == input_shift) {
    kb.shift = kb.queue.front().shift;
    kb.queue.pop_front();
  }
}

// Takes the next mouse report (or pause) at the head, or, with past_keys, the first one
// behind unread keys. Returns true when it took one.
bool take_mouse(bool past_keys) {
  apply_leading_shifts();
  for (auto it = kb.queue.begin(); it != kb.queue.end(); ++it) {
    if (it->kind == input_mouse || it->kind == input_pause) {
      if (it->kind == input_mouse) mouse_report(it->col, it->row, it->buttons);
      kb.queue.erase(it);
      return true;
    }
    if (!past_keys || it->kind != input_key) return false;
  }
  return false;
}

void present_now() {
  kb.last_present = steady::now();
  video_present();
}

void present_sometimes() {
  if (steady::now() - kb.last_present >= std::chrono::milliseconds(20)) present_now();
}

// ---- Standard input: bytes are keys.
bool stdin_read(int timeout_ms) { return input_read_fd(0, timeout_ms); }
const input_source_ops stdin_source = {stdin_read};

// In test mode standard input is never read; a test may still install a source.
const input_source_ops* current_source() {
  if (kb.source) return kb.source;
  return kb.test_mode ? nullptr : &stdin_source;
}

// Whether standard input is a terminal does not change during a run; asked between
// every two entries, it is asked of the host once.
bool stdin_is_terminal() {
  static const bool terminal = isatty(STDIN_FILENO);
  return terminal;
}

bool script_input() { return current_source() == &stdin_source && !stdin_is_terminal(); }

// A request to stop ends the input too: a question waiting for a key takes Esc.
bool no_more_input() { return kb.source_done || !current_source() || stop_signal() != 0; }

bool source_read(int timeout_ms) {
  if (no_more_input()) return false;
  if (!current_source()->read(timeout_ms)) kb.source_done = true;
  return !kb.source_done;
}

// ---- Terminal byte decoding.

input_event make_key(uint8_t ascii, uint8_t scan = 0, bool alt = false) {
  input_event e;
  e.kind = input_key;
  e.ascii = ascii;
  e.scan = scan;
  e.alt = alt;
  return e;
}

// Extended keys by their modifier: none, Shift, Ctrl, Alt (0 where the BIOS has none).
struct extended_key {
  uint8_t plain, shifted, ctrl, alt;
};
constexpr extended_key key_up = {0x48, 0x48, 0x8D, 0x98};
constexpr extended_key key_down = {0x50, 0x50, 0x91, 0xA0};
constexpr extended_key key_right = {0x4D, 0x4D, 0x74, 0x9D};
constexpr extended_key key_left = {0x4B, 0x4B, 0x73, 0x9B};
constexpr extended_key key_home = {0x47, 0x47, 0x77, 0x97};
constexpr extended_key key_end = {0x4F, 0x4F, 0x75, 0x9F};
constexpr extended_key key_insert = {0x52, 0x52, 0x92, 0xA2};
constexpr extended_key key_delete = {0x53, 0x53, 0x93, 0xA3};
constexpr extended_key key_page_up = {0x49, 0x49, 0x84, 0x99};
constexpr extended_key key_page_down = {0x51, 0x51, 0x76, 0xA1};
constexpr extended_key function_keys[12] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C}};

// xterm modifier parameter: 1 + (1 Shift) + (2 Alt) + (4 Ctrl).
input_event extended(const extended_key& k, int modifier) {
  int m = modifier > 1 ? modifier - 1 : 0;
  if (m & 2) return make_key(0, k.alt, true);
  if (m & 4) return make_key(0, k.ctrl);
  if (m & 1) return make_key(0, k.shifted);
  return make_key(0, k.plain);
}

const extended_key* tilde_key(int code) {
  switch (code) {
    case 1: case 7: return &key_home;
    case 2: return &key_insert;
    case 3: return &key_delete;
    case 4: case 8: return &key_end;
    case 5: return &key_page_up;
    case 6: return &key_page_down;
    case 11: case 12: case 13: case 14: case 15: return &function_keys[code - 11];
    case 17: case 18: case 19: case 20: case 21: return &function_keys[code - 12];
    case 23: case 24: return &function_keys[code - 13];
    default: return nullptr;
  }
}

const extended_key* letter_key(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return &key_up;
    case 'B': return &key_down;
    case 'C': return &key_right;
    case 'D': return &key_left;
    case 'H': return &key_home;
    case 'F': return &key_end;
    case 'P': return &function_keys[0];
    case 'Q': return &function_keys[1];
    case 'R': return &function_keys[2];
    case 'S': return &function_keys[3];
    default: return nullptr;
  }
}

void sgr_mouse(const int* p, int np, bool release, std::vector<input_event>& out) {
  if (np < 3) return;
  int code = p[0];
  if (code & 64) return;  // wheel
  static constexpr int mask_of_button[3] = {1, 4, 2};  // left, middle, right
  int button = code & 3;
  if (release) {
    if (button < 3) decoder_buttons &= ~mask_of_button[button];
    else decoder_buttons = 0;
  } else if (code & 32) {  // motion: the report names the held button, if any
    decoder_buttons = button < 3 ? (decoder_buttons | mask_of_button[button]) : 0;
  } else if (button < 3) {
    decoder_buttons |= mask_of_button[button];
  }
  input_event e;
  e.kind = input_mouse;
  e.col = p[1] - 1;
  e.row = p[2] - 1;
  e.buttons = decoder_buttons;
  out.push_back(e);
}

// A control sequence after ESC [. Returns the bytes used (from ESC), 0 when incomplete.
size_t decode_csi(const uint8_t* b, size_t n, std::vector<input_event>& out) {
  size_t i = 2;
  if (i < n && b[i] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (i + 1 >= n) return 0;
    uint8_t c = b[i + 1];
    if (c >= 'A' && c <= 'E') out.push_back(extended(function_keys[c - 'A'], 1));
    return i + 2;
  }
  bool private_mouse = i < n && b[i] == '<';
  if (private_mouse) ++i;
  int params[8] = {0};
  int np = 0;
  bool digits = false;
  for (; i < n; ++i) {
    uint8_t c = b[i];
    if (c >= '0' && c <= '9') {
      if (np < 8 && params[np] < 100000) params[np] = params[np] * 10 + (c - '0');
      digits = true;
    } else if (c == ';') {
      if (np < 8) ++np;
      digits = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (digits || np > 0) np = np < 8 ? np + 1 : 8;
      if (private_mouse) {
        if (c == 'M' || c == 'm') sgr_mouse(params, np, c == 'm', out);
      } else if (c == '~') {
        if (const extended_key* k = tilde_key(params[0])) out.push_back(extended(*k, params[1]));
      } else if (c == 'Z') {
        out.push_back(make_key(0, scan_shift_tab));
      } else if (const extended_key* k = letter_key(c)) {
        out.push_back(extended(*k, np >= 2 ? params[1] : 1));
      }
      return i + 1;
    } else if (c < 0x20 || c > 0x3F) {
      return i;  // not a control sequence after all: drop what was read
    }
  }
  return 0;
}

size_t decode_ss3(const uint8_t* b, size_t n, std::vector<input_event>& out) {
  if (n < 3) return 0;
  if (b[2] == 'M') out.push_back(make_key(key_enter));
  else if (const extended_key* k = letter_key(b[2])) out.push_back(extended(*k, 1));
  return 3;
}

size_t utf8_length(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// One UTF-8 character as the code page 437 key that shows it, if there is one.
size_t decode_utf8(const uint8_t* b, size_t n, bool at_end, std::vector<input_event>& out) {
  size_t len = utf8_length(b[0]);
  if (len == 1) return 1;  // a stray continuation byte
  if (n < len) return at_end ? n : 0;
  char32_t cp = b[0] & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b[k] & 0x3F);
  // Byte 255 shows as a blank on the terminal, so no typed character stands for it.
  for (int ch = 128; ch < 255; ++ch) {
    if (cp437_code_point(uint8_t(ch)) == cp) {
      out.push_back(make_key(uint8_t(ch)));
      break;
    }
  }
  return len;
}

size_t decode_escape(const uint8_t* b, size_t n, bool at_end, std::vector<input_event>& out) {
  if (n == 1) {
    if (!at_end) return 0;
    out.push_back(make_key(key_escape));
    return 1;
  }
  uint8_t c = b[1];
  size_t used = 0;
  if (c == '[') used = decode_csi(b, n, out);
  else if (c == 'O') used = decode_ss3(b, n, out);
  else if (uint8_t scan = alt_letter_scan(char(c))) {
    out.push_back(make_key(0, scan, true));
    return 2;
  } else {
    out.push_back(make_key(key_escape));
    return 1;
  }
  if (used == 0 && at_end) {  // an unfinished sequence at the end: the Esc key alone
    out.push_back(make_key(key_escape));
    return 1;
  }
  return used;
}

size_t decode_one(const uint8_t* b, size_t n, bool at_end, std::vector<input_event>& out) {
  uint8_t c = b[0];
  if (c == key_escape) return decode_escape(b, n, at_end, out);
  if (c >= 0x80) return decode_utf8(b, n, at_end, out);
  if (c == '\r' || c == '\n') {
    out.push_back(make_key(key_enter));
    return (c == '\r' && n > 1 && b[1] == '\n') ? 2 : 1;
  }
  if (c == 0x7F) {
    out.push_back(make_key(key_backspace));
    return 1;
  }
  if (c == 0) return 1;  // Ctrl+Space and NUL bytes are no key
  out.push_back(make_key(c));
  return 1;
}

void push_key_event(const input_event& e) { kb.queue.push_back(e); }

}  // namespace

size_t decode_terminal_input(const uint8_t* bytes, size_t count, bool at_end,
                             std::vector<input_event>& out) {
  size_t i = 0;
  while (i < count) {
    size_t used = decode_one(bytes + i, count - i, at_end, out);
    if (used == 0) break;
    i += used;
  }
  return i;
}

uint8_t alt_letter_scan(char letter) {
  static constexpr uint8_t letters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'a' && letter <= 'z') return letters[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return letters[letter - 'A'];
  if (letter >= '1' && letter <= '9') return uint8_t(0x78 + (letter - '1'));
  if (letter == '0') return 0x81;
  return 0;
}

void input_push(const input_event& event) {
  if (event.kind == input_mouse && !kb.queue.empty()) {
    input_event& tail = kb.queue.back();
    if (tail.kind == input_mouse && tail.buttons == event.buttons) {
      tail = event;  // motion with the same buttons: only the last position matters
      return;
    }
  }
  push_key_event(event);
}

bool input_read_fd(int fd, int timeout_ms) {
  bool open = true;
  pollfd p = {fd, POLLIN, 0};
  int wait = timeout_ms;
  if (!kb.fd_bytes.empty() && wait > lone_escape_ms) wait = lone_escape_ms;
  int ready = poll(&p, 1, wait);
  if (ready > 0) {
    uint8_t buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      kb.fd_bytes.append(reinterpret_cast<char*>(buffer), size_t(got));
      kb.fd_last_byte = steady::now();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      open = false;
    }
  } else if (ready < 0 && errno != EINTR) {
    open = false;
  }
  if (!kb.fd_bytes.empty()) {
    bool settled = !open || steady::now() - kb.fd_last_byte >=
                                std::chrono::milliseconds(lone_escape_ms);
    std::vector<input_event> events;
    size_t used = decode_terminal_input(reinterpret_cast<const uint8_t*>(kb.fd_bytes.data()),
                                        kb.fd_bytes.size(), settled, events);
    kb.fd_bytes.erase(0, used);
    for (const input_event& e : events) input_push(e);
  }
  return open || !kb.fd_bytes.empty();
}

void input_set_source(const input_source_ops* source) {
  kb.source = source;
  kb.source_done = false;
}

void input_pump(bool past_keys) {
  source_read(0);
  kb.last_poll_took_mouse = take_mouse(past_keys);
}

bool key_waiting() {
  present_sometimes();
  if (kb.pending_scan >= 0) return true;
  input_pump(false);
  if (kb.last_poll_took_mouse) return false;
  return !kb.queue.empty() && kb.queue.front().kind == input_key;
}

bool key_waiting_no_pump() {
  if (kb.pending_scan >= 0) return true;
  if (kb.last_poll_took_mouse) return false;
  return !kb.queue.empty() && kb.queue.front().kind == input_key;
}

int key_read() {
  if (kb.pending_scan >= 0) {
    int scan = kb.pending_scan;
    kb.pending_scan = -1;
    kb.pending_alt = false;
    return scan;
  }
  present_now();
  for (;;) {
    source_read(0);
    take_mouse(false);
    while (!kb.queue.empty() && kb.queue.front().kind != input_key) take_mouse(false);
    if (!kb.queue.empty()) {
      input_event e = kb.queue.front();
      kb.queue.pop_front();
      if (e.ascii != 0) return e.ascii;
      kb.pending_scan = e.scan;
      kb.pending_alt = e.alt;
      return 0;
    }
    if (no_more_input()) return key_escape;
    source_read(50);
  }
}

uint8_t bios_shift_flags() {
  source_read(0);
  apply_leading_shifts();
  uint8_t flags = kb.shift;
  if (kb.pending_alt) flags |= shift_flag_alt;
  for (const input_event& e : kb.queue) {
    if (e.kind != input_key) continue;
    if (e.alt) flags |= shift_flag_alt;
    break;
  }
  return flags;
}

uint8_t bios_keyboard_flags() {
  source_read(0);
  for (input_event& e : kb.queue) {
    if (e.kind == input_key && e.ascii == 0 && e.scan == scan_insert && !e.insert_seen) {
      e.insert_seen = true;
      return keyboard_flag_insert;
    }
  }
  return 0;
}

bool input_exhausted() {
  if (kb.pending_scan >= 0 || !kb.queue.empty() || kb.last_poll_took_mouse) return false;
  return no_more_input();
}

void input_idle() {
  present_now();
  if (kb.pending_scan >= 0 || !kb.queue.empty()) return;
  source_read(idle_wait_ms);
}

void input_test_mode() {
  input_reset();
  kb.test_mode = true;
  kb.source = nullptr;
  kb.source_done = false;
}

void input_reset() {
  kb.queue.clear();
  kb.shift = 0;
  kb.pending_scan = -1;
  kb.pending_alt = false;
  kb.last_poll_took_mouse = false;
  kb.fd_bytes.clear();
  decoder_buttons = 0;
}

void queue_key(uint8_t ascii) { push_key_event(make_key(ascii)); }
void queue_extended(uint8_t scan, bool alt) { push_key_event(make_key(0, scan, alt)); }
void queue_alt_letter(char letter) { push_key_event(make_key(0, alt_letter_scan(letter), true)); }
void queue_text(const char* text) {
  for (; *text; ++text) queue_key(uint8_t(*text));
}
void queue_mouse(int col, int row, int buttons) {
  input_event e;
  e.kind = input_mouse;
  e.col = col;
  e.row = row;
  e.buttons = buttons;
  push_key_event(e);  // not coalesced: a test's every report counts
}
void queue_shift(uint8_t flags) {
  input_event e;
  e.kind = input_shift;
  e.shift = flags;
  push_key_event(e);
}
void queue_pause() {
  input_event e;
  e.kind = input_pause;
  push_key_event(e);
}
void set_shift_flags(uint8_t flags) { kb.shift = flags; }
size_t queued_events() { return kb.queue.size() + (kb.pending_scan >= 0 ? 1 : 0); }

bool input_is_script() { return script_input(); }
