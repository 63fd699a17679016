// Tests of the emulated BIOS keyboard: terminal byte decoding, the key queue, the ALT and
// Insert states, and the standard input keyboard.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "screen/keys.h"
#include "screen_fixture.h"

namespace {

using KeyboardTest = ScreenTest;

// Decodes the whole string in one call and drops the count of used bytes. By default it says the
// input has ended, so a lone Esc or a cut-off sequence is settled at once instead of being kept
// for more bytes.
std::vector<input_event> decode(const std::string& bytes, bool at_end = true) {
  std::vector<input_event> out;
  decode_terminal_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at_end,
                        out);
  return out;
}

// One terminal sequence and the single event it must become. The scan field is compared only where
// ascii is 0, so the 0 in the plain character rows claims nothing about the event's scan code.
struct decode_case {
  const char* name;
  std::string bytes;
  uint8_t ascii, scan;
  bool alt;
};

TEST_F(KeyboardTest, TerminalSequencesBecomeBiosCodes) {
  // In sequences with a modifier, the second number is 1 plus a bit for each modifier: Shift 1,
  // Alt 2, Ctrl 4. So "1;2P" is Shift+F1, "5;5~" is Ctrl+PgUp and "1;3A" is Alt+Up, which has its
  // own scan code 0x98 instead of 0x48. The literals for Alt+C and Alt+1 are split because a hex
  // escape would take the c or the 1 as a further digit; v is no hex digit, so Alt+V needs no
  // split.
  const decode_case cases[] = {
      {"letter", "a", 'a', 0, false},
      {"Enter (CR)", "\r", 13, 0, false},
      {"Enter (LF)", "\n", 13, 0, false},
      {"Tab", "\t", 9, 0, false},
      {"Backspace (DEL)", "\x7f", 8, 0, false},
      {"Backspace (BS)", "\b", 8, 0, false},
      {"Ctrl+C is a key", "\x03", 3, 0, false},
      {"Esc alone", "\x1b", 27, 0, false},
      {"F1 (SS3)", "\x1bOP", 0, 0x3B, false},
      {"F4 (SS3)", "\x1bOS", 0, 0x3E, false},
      {"F1 (CSI)", "\x1b[11~", 0, 0x3B, false},
      {"F1 (Linux console)", "\x1b[[A", 0, 0x3B, false},
      {"F5", "\x1b[15~", 0, 0x3F, false},
      {"F6", "\x1b[17~", 0, 0x40, false},
      {"F9", "\x1b[20~", 0, 0x43, false},
      {"F10", "\x1b[21~", 0, 0x44, false},
      {"Shift+F1", "\x1b[1;2P", 0, 0x54, false},
      {"Up", "\x1b[A", 0, 0x48, false},
      {"Down (application mode)", "\x1bOB", 0, 0x50, false},
      {"Right", "\x1b[C", 0, 0x4D, false},
      {"Left", "\x1b[D", 0, 0x4B, false},
      {"Home", "\x1b[H", 0, 0x47, false},
      {"Home (tilde)", "\x1b[1~", 0, 0x47, false},
      {"End", "\x1b[F", 0, 0x4F, false},
      {"End (tilde)", "\x1b[4~", 0, 0x4F, false},
      {"Insert", "\x1b[2~", 0, 0x52, false},
      {"Delete", "\x1b[3~", 0, 0x53, false},
      {"PgUp", "\x1b[5~", 0, 0x49, false},
      {"PgDn", "\x1b[6~", 0, 0x51, false},
      {"Ctrl+PgUp", "\x1b[5;5~", 0, 0x84, false},
      {"Ctrl+PgDn", "\x1b[6;5~", 0, 0x76, false},
      {"Alt+Up", "\x1b[1;3A", 0, 0x98, true},
      {"Alt+Down", "\x1b[1;3B", 0, 0xA0, true},
      {"Alt+Left", "\x1b[1;3D", 0, 0x9B, true},
      {"Alt+Right", "\x1b[1;3C", 0, 0x9D, true},
      {"Shift+Tab", "\x1b[Z", 0, 0x0F, false},
      {"Alt+C", "\x1b" "c", 0, 0x2E, true},
      {"Alt+Shift+C", "\x1b" "C", 0, 0x2E, true},
      {"Alt+V", "\x1bv", 0, 0x2F, true},
      {"Alt+1", "\x1b" "1", 0, 0x78, true},
      {"e acute to code page 437", "\xc3\xa9", 0x82, 0, false},
      {"box corner to code page 437", "\xe2\x95\x94", 0xC9, 0, false},
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<input_event> events = decode(c.bytes);
    // A fatal check, because the lines below index the first event; a sequence that gave no event
    // would otherwise read past the vector.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, input_key);
    EXPECT_EQ(events[0].ascii, c.ascii);
    if (c.ascii == 0) {
      EXPECT_EQ(events[0].scan, c.scan);
    }
    EXPECT_EQ(events[0].alt, c.alt);
  }
}

TEST_F(KeyboardTest, SequencesInARowAndIncompleteOnes) {
  // CR directly followed by LF counts as one Enter, so it takes index 3 alone and the two Escs
  // land at 4 and 5.
  std::vector<input_event> events = decode("a\x1b[Ab\r\n\x1b\x1b");
  ASSERT_EQ(events.size(), 6u);  // a, Up, b, one Enter for CR LF, Esc, Esc
  EXPECT_EQ(events[1].scan, 0x48);
  EXPECT_EQ(events[3].ascii, 13);
  EXPECT_EQ(events[4].ascii, 27);
  EXPECT_EQ(events[5].ascii, 27);

  // Unfinished at the end of what arrived: kept for later, unless the input ended.
  std::vector<input_event> out;
  // The x is complete, but Esc [ 1 lacks its final byte. Only one byte is therefore reported as
  // used, and the caller has to present the other three again in front of what arrives next.
  const std::string part = "x\x1b[1";
  size_t used = decode_terminal_input(reinterpret_cast<const uint8_t*>(part.data()), part.size(),
                                      false, out);
  EXPECT_EQ(used, 1u);
  ASSERT_EQ(out.size(), 1u);
  // While more input may come, a lone Esc gives no event, since it could be the start of a
  // sequence.
  EXPECT_EQ(decode("\x1b", false).size(), 0u);
  // At the end of input the unfinished sequence is settled with Esc first. Only that first event
  // is checked, not what becomes of the bracket.
  EXPECT_EQ(decode("\x1b[", true)[0].ascii, 27);
  EXPECT_EQ(decode("\x1b[99~").size(), 0u);  // unknown sequences vanish whole
  // Twenty digits exceed even a 64-bit integer, so reading the numbers has to cope with overflow
  // and still swallow the sequence up to its tilde.
  EXPECT_EQ(decode("\x1b[99999999999999999999;99999999999999999999~").size(), 0u);
  std::vector<input_event> far = decode("\x1b[<0;99999;99999M");  // clamped by the driver
  ASSERT_EQ(far.size(), 1u);
}

// Esc before a letter makes an ALT chord, but Esc before another Esc must not: both have to come
// out as plain keys.
TEST_F(KeyboardTest, EscEscIsTwoEscapes) {
  std::vector<input_event> events = decode("\x1b\x1b");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].ascii, 27);
  EXPECT_EQ(events[1].ascii, 27);
}

TEST_F(KeyboardTest, SgrMouseReports) {
  struct row {
    const char* name;
    std::string bytes;
    int col, row, buttons;
  };
  // Reports count cells from 1 and events from 0, so 11;6 becomes column 10, row 5. The button
  // codes 0, 1 and 2 mean left, middle and right, while the event holds a mask of left 1, right 2
  // and middle 4. Motion adds 32, so 32 is a drag with left held and 35, which is 32 + 3, is
  // motion with no button. A final M is a press or motion, a small m a release.
  const row rows[] = {
      {"left press", "\x1b[<0;11;6M", 10, 5, 1},
      {"drag with left held", "\x1b[<32;12;6M", 11, 5, 1},
      {"left release", "\x1b[<0;12;6m", 11, 5, 0},
      {"right press", "\x1b[<2;1;1M", 0, 0, 2},
      {"plain motion", "\x1b[<35;80;25M", 79, 24, 0},
      {"middle press", "\x1b[<1;3;3M", 2, 2, 4},
  };
  // Reset once only: the rows run on from each other. The right press is never released, yet the
  // plain motion after it must report no buttons.
  input_reset();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<input_event> events = decode(r.bytes);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, input_mouse);
    EXPECT_EQ(events[0].col, r.col);
    EXPECT_EQ(events[0].row, r.row);
    EXPECT_EQ(events[0].buttons, r.buttons);
  }
  EXPECT_EQ(decode("\x1b[<64;3;3M").size(), 0u);  // the wheel is not a button
}

TEST_F(KeyboardTest, ExtendedKeysReadAsZeroThenScan) {
  queue_extended(scan_f1);
  queue_key('q');
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(key_read(), 0);
  // One extended key takes two reads. Between them a key must still count as waiting, or a caller
  // that polls before each read would lose the scan code.
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(key_read(), scan_f1);
  EXPECT_EQ(key_read(), 'q');
  EXPECT_FALSE(key_waiting());
  EXPECT_TRUE(input_exhausted());
  EXPECT_EQ(key_read(), 27);  // nothing more will come: a blocking read answers Esc
}

TEST_F(KeyboardTest, AltChordReadsAsHeldUntilRead) {
  queue_alt_letter('d');
  EXPECT_TRUE(alt_held());
  EXPECT_EQ(key_read(), 0);
  EXPECT_TRUE(alt_held());  // its scan code is still to be read
  // 0x20 is the scan code of D and also the code of a blank, which matters to callers that see
  // only the second value.
  EXPECT_EQ(key_read(), 0x20);
  EXPECT_FALSE(alt_held());
  queue_key('d');
  EXPECT_FALSE(alt_held());
}

TEST_F(KeyboardTest, InsertHeldOncePerInsertKey) {
  queue_extended(scan_insert);
  queue_extended(scan_insert);
  // Each call that answers true uses up one queued Insert without removing it, so two events give
  // two true answers and then false, while the queue still holds both.
  EXPECT_TRUE(insert_held());
  EXPECT_TRUE(insert_held());
  EXPECT_FALSE(insert_held());  // each Insert event counts once
  EXPECT_EQ(queued_events(), 2u);  // and stays in the buffer, to be read and ignored
}

// A flush drops a, b and c but stops at the pause, so d survives. Scripted answers rely on this:
// they queue a pause first, so that a box that empties the buffer as it opens does not eat their
// keys.
TEST_F(KeyboardTest, FlushStopsAtAPause) {
  queue_text("abc");
  queue_pause();
  queue_key('d');
  flush_keys();
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(key_read(), 'd');
}

TEST_F(KeyboardTest, StandardInputIsTheKeyboardWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bytes = "ab\x1b[B\n";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // Closing the write end is what gives the reader an end of file; without it the input would
  // never be exhausted and the loop below would not finish.
  close(fds[1]);
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  input_test_mode();
  // Static, so that the table is still there when TearDown, which runs after this function has
  // returned, takes the source away.
  static const input_source_ops stdin_like = {[](int timeout) { return input_read_fd(0, timeout); }};
  input_set_source(&stdin_like);
  std::vector<int> keys;
  // The end of input may be reached with keys still in the queue, so both conditions are needed.
  // Reading only when a key waits keeps the Esc of an exhausted read out of the list.
  while (!input_exhausted() || key_waiting()) {
    if (key_waiting()) keys.push_back(key_read());
  }
  // Four keys give five values: Down reads as 0 and then 0x50, and the line feed arrives as 13.
  EXPECT_EQ(keys, (std::vector<int>{'a', 'b', 0, 0x50, 13}));
  EXPECT_FALSE(key_waiting());  // at the end no key is ever waiting
  EXPECT_EQ(key_read(), 27);    // and a blocking read answers Esc
  // Descriptor 0 belongs to the whole process, so the real standard input is put back for the
  // tests that follow.
  dup2(saved, 0);
  close(saved);
}

}  // namespace
