// A tmux server of its own for one test: a shell in an 80 x 25 pane, keys sent to it,
// the pane read back as text and as colours, everything polled against a deadline.
// A test that waits for text must wait for something its typed command does not hold
// (the pane shows the command too): build the marker from parts, `echo DO''NE`.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tmux_test {

inline std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

inline bool tmux_available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// One cell as tmux shows it: its character and its DOS colours (0..15).
struct pane_cell {
  std::string ch;
  int fg = 7;
  int bg = 0;
  uint8_t attr() const { return uint8_t(bg << 4 | fg); }
};

// ANSI colour numbers to the DOS order (blue and red, cyan and brown swap).
inline int dos_colour(int ansi) {
  static constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansi < 8 ? order[ansi] : order[ansi - 8] + 8;
}

// Parses one line of `capture-pane -e` into cells.
inline std::vector<pane_cell> parse_sgr_line(const std::string& line) {
  std::vector<pane_cell> cells;
  int fg = 7, bg = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find_first_of("ABCDEFGHJKmsu", i + 2);
      if (end == std::string::npos) break;
      if (line[end] == 'm') {
        std::vector<int> p;
        std::string params = line.substr(i + 2, end - i - 2);
        size_t start = 0;
        while (start <= params.size()) {
          size_t semi = params.find(';', start);
          std::string part = params.substr(start, semi == std::string::npos ? std::string::npos
                                                                             : semi - start);
          p.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
          if (semi == std::string::npos) break;
          start = semi + 1;
        }
        for (size_t k = 0; k < p.size(); ++k) {
          int v = p[k];
          if (v == 0) { fg = 7; bg = 0; }
          else if (v >= 30 && v <= 37) fg = dos_colour(v - 30);
          else if (v >= 90 && v <= 97) fg = dos_colour(v - 90 + 8);
          else if (v >= 40 && v <= 47) bg = dos_colour(v - 40);
          else if (v >= 100 && v <= 107) bg = dos_colour(v - 100 + 8);
          else if (v == 39) fg = 7;
          else if (v == 49) bg = 0;
          else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            int c = p[k + 2] < 16 ? dos_colour(p[k + 2]) : 7;
            (v == 38 ? fg : bg) = c;
            k += 2;
          }
        }
      }
      i = end + 1;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(line[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cells.push_back({line.substr(i, len), fg, bg});
    i += len;
  }
  return cells;
}

class session {
 public:
  // The server's socket and the shell's home are in a directory of the session's own,
  // which goes with it.
  session(const std::string& name, int columns, int rows) : home_("taq_" + name + "_") {
    socket_ = home_.file("tmux.sock");
    tmux("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " +
         quote("env -i PATH=/usr/bin:/bin HOME=" + quote(home_.path()) +
               " LANG=C.UTF-8 TERM=tmux-256color PS1='$ ' sh"));
    tmux("set -g window-size manual");
  }
  ~session() { tmux("kill-server"); }

  std::string tmux(const std::string& args) const {
    return run_output("tmux -S " + quote(socket_) + " " + args + " 2>/dev/null");
  }
  void type(const std::string& text) const {
    tmux("send-keys -t t -l " + quote(text));
  }
  void key(const std::string& name) const { tmux("send-keys -t t " + name); }
  void run(const std::string& command) const {
    type(command);
    key("Enter");
  }
  std::vector<std::string> lines() const { return split(tmux("capture-pane -p -t t")); }
  std::vector<std::vector<pane_cell>> cells() const {
    std::vector<std::vector<pane_cell>> out;
    for (const std::string& l : split(tmux("capture-pane -p -e -t t"))) out.push_back(parse_sgr_line(l));
    return out;
  }
  std::string text() const { return tmux("capture-pane -p -t t"); }
  std::string flag(const std::string& name) const {
    std::string v = tmux("display -p -t t '#{" + name + "}'");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
  }
  void resize(int columns, int rows) const {
    tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Polls until `ready` holds or the deadline passes.
  bool wait_for(const std::function<bool()>& ready, int seconds = 10) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
  }
  bool wait_for_text(const std::string& needle, int seconds = 10) const {
    return wait_for([&] { return text().find(needle) != std::string::npos; }, seconds);
  }

 private:
  static std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
      size_t nl = s.find('\n', start);
      if (nl == std::string::npos) nl = s.size();
      out.push_back(s.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
  test_support::temp_dir home_;
  std::string socket_;
};

// The characters of `count` cells from column x of a captured text line.
inline std::string columns(const std::string& line, int x, int count) {
  std::string out;
  int col = 0;
  for (size_t i = 0; i < line.size();) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (col >= x && col < x + count) out += line.substr(i, len);
    i += len;
    ++col;
  }
  for (; col < x + count; ++col)
    if (col >= x) out += ' ';
  return out;
}

}  // namespace tmux_test
