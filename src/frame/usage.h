// The banner and the usage text the help command and an incomplete command line print.
#pragma once

extern const char* const program_long_name;  // "TAQ - Thrifty Quire Packer"
extern const char* const program_version;    // "Ver 1.02"
extern const char* const program_date;       // "[Oct 17 1997]"
extern const char* const producer_credit;    // one line naming this edition
extern const char* const usage_text;         // the lines of the usage text, CR LF ended

// Writes the banner and the usage text to standard output.
void print_usage();
