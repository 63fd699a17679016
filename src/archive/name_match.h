// The wildcard rule that compares a name part with a mask part, and archive entries
// with the directory and masks of a command line's file argument.
#pragma once

// A mask part against a name part ("*", "?" and "!" agree with any one character; case
// is ignored). Without a "*" in the mask the lengths must agree; with one, only the
// first min(lengths) characters are compared, so "*" alone matches every name.
bool mask_part_matches(const char* mask, const char* name);

// A stored name ("DOCS\SUB\A.TXT") against the command line's masks: the name and the
// extension (after the last dot of the last component, without the dot) must match
// `name_mask` and `ext_mask`, and the directory part ("DOCS\SUB\") must equal
// `dir_filter`, or, when both masks begin with "*", begin with it (all compared in
// capitals). `dir_filter` is "" for the top level, else ends in a backslash.
bool stored_name_matches(const char* stored, const char* dir_filter, const char* name_mask,
                         const char* ext_mask);
