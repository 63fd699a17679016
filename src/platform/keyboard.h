// The emulated BIOS keyboard: one input queue of keys and mouse reports, fed by the
// terminal, by standard input or by tests, read with BIOS key codes and shift flags.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// BIOS scan codes of the extended keys the program reads (after a zero byte).
enum bios_scan : uint8_t {
  scan_shift_tab = 0x0F,
  scan_f1 = 0x3B, scan_f2 = 0x3C, scan_f3 = 0x3D, scan_f4 = 0x3E, scan_f5 = 0x3F,
  scan_f6 = 0x40, scan_f7 = 0x41, scan_f8 = 0x42, scan_f9 = 0x43, scan_f10 = 0x44,
  scan_home = 0x47, scan_up = 0x48, scan_page_up = 0x49, scan_left = 0x4B,
  scan_right = 0x4D, scan_end = 0x4F, scan_down = 0x50, scan_page_down = 0x51,
  scan_insert = 0x52, scan_delete = 0x53,
  scan_ctrl_left = 0x73, scan_ctrl_right = 0x74, scan_ctrl_end = 0x75,
  scan_ctrl_page_down = 0x76, scan_ctrl_home = 0x77, scan_ctrl_page_up = 0x84,
  scan_ctrl_up = 0x8D, scan_ctrl_down = 0x91,
  scan_alt_up = 0x98, scan_alt_left = 0x9B, scan_alt_right = 0x9D, scan_alt_down = 0xA0,
};
// ASCII codes the program compares with.
enum bios_ascii : uint8_t {
  key_backspace = 8, key_tab = 9, key_enter = 13, key_escape = 27, key_space = 32,
  key_ctrl_c = 3,  // a key while the terminal is raw: the shell, menus and input lines take it as Esc
};

// BIOS data area bits.
constexpr uint8_t shift_flag_alt = 0x08;        // 0040:0017 bit 3
constexpr uint8_t keyboard_flag_insert = 0x80;  // 0040:0018 bit 7

// One entry of the input queue: a key as the BIOS buffers it, a mouse report, or (for
// tests) a change of the held shift keys or a pause that makes one key poll find nothing.
enum input_kind : uint8_t { input_key = 0, input_mouse = 1, input_shift = 2, input_pause = 3 };
struct input_event {
  input_kind kind = input_key;
  uint8_t ascii = 0;        // key: ASCII code, 0 for an extended key
  uint8_t scan = 0;         // key: scan code (meaningful when ascii is 0)
  bool alt = false;         // key: typed as an Alt chord (ALT reads as held until it is read)
  bool insert_seen = false; // key: Insert already reported as held by bios_keyboard_flags
  int col = 0;              // mouse: pointer cell, 0-based
  int row = 0;
  int buttons = 0;          // mouse: bit 0 left, bit 1 right, bit 2 middle
  uint8_t shift = 0;        // shift: new emulated shift flags (shift_flag_alt)
};

// ---- BIOS keyboard services.
bool key_waiting();      // never blocks
// key_waiting without reading the input again: for a loop that pumps once at the start
// of each pass (input_pump) and must see one mouse state throughout that pass. False
// when that pump took a mouse report.
bool key_waiting_no_pump();
// Blocks until a key arrives; an ASCII code, or 0 and then the scan code on the next
// call. When no key will ever come (standard input exhausted, or an in-process test's
// queue is empty) it returns Esc (27).
int key_read();
uint8_t bios_shift_flags();     // ALT held: an Alt chord not yet fully read, or a test hold
uint8_t bios_keyboard_flags();  // Insert held: reported once for each Insert key event

// True when no key can arrive any more (standard input at its end, or an in-process
// test's queue empty). Loops that wait for a choice treat it as Esc, so a program whose
// input is exhausted ends instead of spinning.
bool input_exhausted();
// True when the keys come from standard input that is not a terminal: a script of
// answers for the program's questions. Such keys are for questions only: the polls
// between files never take them as "a key was pressed", and discarding typed-ahead keys
// leaves them alone, so `printf 'y' | taq x ...` answers the overwrite question.
bool input_is_script();
// Called once per pass by loops that poll: shows the screen and waits briefly (at most
// about 10 ms) for input, so that idle loops do not spin the processor.
void input_idle();
// Reads what the input source has (without waiting) and makes the next queued mouse
// report the driver's current state. key_waiting and key_read pump by themselves; a poll
// that takes a mouse report reports no key, so each pass of a loop sees one mouse state.
// past_keys: also take a mouse report that sits behind unread keys (used while a button
// is held, when keys are not read).
void input_pump(bool past_keys = false);

// ---- Input sources. The terminal presenter installs its own; without one, standard
// input is read (its bytes decoded like a terminal's).
struct input_source_ops {
  // Reads available input within timeout_ms (0: do not wait) and pushes events with
  // input_push. Returns false once the source is exhausted.
  bool (*read)(int timeout_ms);
};
void input_set_source(const input_source_ops* source);  // nullptr: standard input
void input_push(const input_event& event);  // appends (coalesces mouse motion)
// Reads what file descriptor `fd` has within timeout_ms, decodes it and pushes the
// events; an ESC left alone for a moment is the Esc key. False at end of input.
bool input_read_fd(int fd, int timeout_ms);

// Terminal byte decoding shared by the terminal and standard input: decodes as many
// complete keys and SGR mouse reports as `bytes` holds and returns the bytes used.
// When `at_end` is false an incomplete sequence at the end is left for the next call;
// when true a lone ESC is the Esc key. ESC followed by a letter or digit is an Alt
// chord; ESC ESC gives Esc and decodes the second ESC afresh. Mouse reports keep the
// button mask across calls (reset by input_reset).
size_t decode_terminal_input(const uint8_t* bytes, size_t count, bool at_end,
                             std::vector<input_event>& out);

// ---- In-process tests: the queue alone is the keyboard and the mouse (standard input
// is never read); once it is empty, the input is exhausted. A test may install a source
// of its own (input_set_source), for example one that looks at the screen while a box
// is up and then queues keys.
void input_test_mode();                     // clears everything, no source
void input_reset();                         // clears queue and shift state, keeps the mode
void queue_key(uint8_t ascii);              // an ASCII key
void queue_extended(uint8_t scan, bool alt = false);  // 0 then scan
void queue_alt_letter(char letter);         // Alt+letter: 0, the letter's scan, ALT held
void queue_text(const char* text);          // one ASCII key per byte
void queue_mouse(int col, int row, int buttons);  // a mouse report in cells
void queue_shift(uint8_t flags);            // the held shift keys change to `flags`
void queue_pause();                         // one key poll finds no key (ends a flush)
void set_shift_flags(uint8_t flags);        // held shift keys now (a test holding ALT)
size_t queued_events();                     // events not yet consumed
uint8_t alt_letter_scan(char letter);       // scan code of a letter or digit, 0 if none
