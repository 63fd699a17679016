// Start-up, the choice of face, and the end of the program.
#pragma once

// Runs the whole program; returns (or exits with) the process's exit status.
int taq_main(int argc, char** argv);
