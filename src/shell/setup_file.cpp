// Reads the setup file into the settings record at start-up and writes it on request.
#include "shell/setup_file.h"

#include <cstring>

#include "frame/progress.h"
#include "frame/settings.h"
#include "platform/clock.h"
#include "platform/config_file.h"
#include "screen/boxes.h"

setup_copies setup_copy;

void setup_copies_reset() { setup_copy = setup_copies{}; }

namespace {

// Reads bytes from the file's image the way a DOS read does: what is there, no more.
struct setup_reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;

  bool byte(uint8_t& out) {
    if (at >= bytes.size()) return false;
    out = bytes[at++];
    return true;
  }
  // A length byte and its text into an 80-byte buffer: at most 79 characters kept.
  void text(char* buffer) {
    uint8_t length = 0;
    if (!byte(length)) return;
    const size_t available = bytes.size() - at < length ? bytes.size() - at : length;
    const size_t kept = available < setup_text_max ? available : setup_text_max;
    std::memcpy(buffer, bytes.data() + at, kept);
    buffer[kept] = '\0';
    at += available;
  }
};

void append_text(std::vector<uint8_t>& out, const char* text) {
  const size_t length = strnlen(text, setup_text_max);
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), text, text + length);
}

}  // namespace

std::vector<uint8_t> setup_bytes() {
  std::vector<uint8_t> out = {setup_copy.log_enabled, setup_copy.comment_set,
                              setup_copy.exceptions_enabled, setup_copy.level,
                              setup_copy.volume_index, 0};
  if (setup_copy.comment_set) append_text(out, settings.comment_path);
  if (setup_copy.exceptions_enabled) append_text(out, settings.exception_list);
  return out;
}

void apply_setup_bytes(const std::vector<uint8_t>& bytes) {
  setup_reader in{bytes};
  uint8_t* const copies[] = {&setup_copy.log_enabled, &setup_copy.comment_set,
                             &setup_copy.exceptions_enabled, &setup_copy.level,
                             &setup_copy.volume_index};
  for (uint8_t* copy : copies) in.byte(*copy);
  uint8_t reserved = 0;
  in.byte(reserved);
  if (setup_copy.log_enabled) log_open();  // the status box is not drawn yet
  if (setup_copy.comment_set) settings.comment_set = 1;
  if (setup_copy.exceptions_enabled) settings.exceptions_enabled = 1;
  // Out-of-range values are clamped in the copies too, so they are never saved again.
  if (setup_copy.level > 7) setup_copy.level = 7;
  if (setup_copy.volume_index > 10) setup_copy.volume_index = 10;
  settings.level = setup_copy.level;
  settings.volume_index = setup_copy.volume_index;
  if (settings.comment_set) in.text(settings.comment_path);
  if (settings.exceptions_enabled) {
    in.text(settings.exception_list);
    setup_copy.exceptions_from_file = true;
  }
}

void load_setup() {
  std::vector<uint8_t> bytes;
  if (!config_read(bytes, setup_file_limit)) return;
  apply_setup_bytes(bytes);
}

void save_setup() {
  open_box(28, 8, 54, 12, 0x7F, 0x7E, " Please wait ", 10, false);
  put_centered(28, 54, 10, 0x7F, " Saving Setup ... ");
  const bool saved = config_write(setup_bytes());
  dos_delay(200);
  close_box(28, 8, 54, 12, 10);
  if (!saved) error_box(" Setup File ", "Cannot Be CREATED");
}
