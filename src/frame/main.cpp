// The taq executable: hands the command line to the program frame.
#include "frame/program.h"

int main(int argc, char** argv) { return taq_main(argc, argv); }
