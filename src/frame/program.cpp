// Start-up, the choice of face, and the end of the program.
#include "frame/program.h"

#include <cstdio>

int taq_main(int argc, char** argv) {
  (void)argv;
  if (argc <= 1) {
    std::fprintf(stderr, "taq: the full-screen shell is not built yet\n");
    return 2;
  }
  return 1;
}
