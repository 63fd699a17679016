// Watches the emulated screen through the keyboard, as a person would: each time the
// program looks for a key the screen is kept (when it changed), each wait for a key is
// answered (Enter, or the script's keys), and the user may ask to stop at a given look.
#pragma once
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace screen_watch {

struct record {
  std::vector<std::string> screens;  // the screen at each look, kept when it changed
  std::vector<std::string> waits;    // the screen at each wait for a key
  std::vector<std::string> answers;  // keys for the waits in turn; then every wait gets Enter
  int looks = 0;                     // looks that did not wait
  int stop_at_look = 0;              // not 0: that look finds a key, and the question
                                     // that follows is answered "Cancel"
  bool stopping = false;
};
inline record watch;

inline void keep_screen() {
  const std::string screen = screen_text();
  if (watch.screens.empty() || watch.screens.back() != screen) watch.screens.push_back(screen);
}

inline void push_keys(const std::string& keys) {
  for (char c : keys) {
    input_event e;
    e.kind = input_key;
    e.ascii = static_cast<uint8_t>(c);
    input_push(e);
  }
}

inline bool look(int timeout_ms) {
  keep_screen();
  if (queued_events() > 0) return true;
  if (timeout_ms == 0) {
    if (++watch.looks == watch.stop_at_look) {
      watch.stopping = true;
      push_keys("\x1b");
    }
    return true;
  }
  watch.waits.push_back(screen_text());
  if (watch.stopping) {
    watch.stopping = false;
    push_keys("\t\r");  // "Cancel" of the " Please Confirm " question
  } else if (!watch.answers.empty()) {
    push_keys(watch.answers.front());
    watch.answers.erase(watch.answers.begin());
  } else {
    push_keys("\r");
  }
  return watch.waits.size() < 10000;  // a program that waits for ever ends the input
}
inline const input_source_ops source = {look};

// A fresh watch over an empty key queue.
inline void start() {
  watch = record{};
  input_test_mode();
  input_set_source(&source);
}
inline void stop() { input_set_source(nullptr); }

// Whether any kept screen showed `text`.
inline bool shown(const std::string& text) {
  keep_screen();
  for (const std::string& s : watch.screens)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// The waits at an " Error " box, and whether one of them showed both lines.
inline int error_boxes() {
  int n = 0;
  for (const std::string& s : watch.waits) n += s.find(" Error ") != std::string::npos;
  return n;
}
inline bool error_box_shown(const std::string& line1, const std::string& line2) {
  for (const std::string& s : watch.waits)
    if (s.find(" Error ") != std::string::npos && s.find(line1) != std::string::npos &&
        s.find(line2) != std::string::npos)
      return true;
  return false;
}

}  // namespace screen_watch
