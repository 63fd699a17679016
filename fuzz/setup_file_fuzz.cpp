// Fuzz target: the setup file reader, from the file under $XDG_CONFIG_HOME/taq/.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/progress.h"
#include "fuzz_work_dir.h"
#include "frame/settings.h"
#include "platform/config_file.h"
#include "screen/boxes.h"
#include "shell/setup_file.h"

namespace {

std::string setup_path;

// A private XDG_CONFIG_HOME, and a private current directory for the log the log switch
// opens.
void set_up_once() {
  const char* dir = fuzz_support::make_work_dir("fzs").c_str();
  if (chdir(dir) != 0) abort();
  setenv("XDG_CONFIG_HOME", dir, 1);
  const std::string taq_dir = std::string(dir) + "/taq";
  mkdir(taq_dir.c_str(), 0700);
  setup_path = config_file_path();
  if (setup_path != taq_dir + "/TAQ_.cfg") abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (set_up_once(), true);
  (void)ready;
  std::FILE* f = std::fopen(setup_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  reset_settings();
  setup_copies_reset();
  screen_kit_reset();
  load_setup();
  // What was read must fit its buffers and be saved back within the file's limit.
  if (strnlen(settings.comment_path, sizeof settings.comment_path) >= sizeof settings.comment_path ||
      strnlen(settings.exception_list, sizeof settings.exception_list) >= sizeof settings.exception_list ||
      setup_bytes().size() > setup_file_limit || setup_copy.level > 7 || setup_copy.volume_index > 10)
    abort();
  log_close();
  unlink("zev_.log");  // opened in the current directory; keep it from growing
  return 0;
}
