// Tests of the file-spec results made from the command line's file argument, and of
// the DOS way of splitting a path they rest on.
#include <gtest/gtest.h>

#include <string>

#include "frame/settings.h"

namespace {

struct spec_row {
  const char* file_arg;  // nullptr: no file argument
  file_spec_mode mode;
  const char* source_dir;
  const char* selection_pattern;
  const char* dir_filter;
  const char* name_mask;
  const char* ext_mask;
};

const spec_row spec_rows[] = {
    // The examples the format of the command line is defined by.
    {nullptr, spec_add, "", "*.*", "", "*", "*"},
    {nullptr, spec_select, "", "*.*", "", "*", "*"},
    {nullptr, spec_extract, "", "*.*", "", "*", "*"},
    {"*.TXT", spec_add, "", "*.TXT", "", "*", "TXT"},
    {"C:\\DATA\\*.TXT", spec_add, "C:\\", "DATA", "DATA\\", "*", "TXT"},
    {"DOCS", spec_add, "", "DOCS", "DOCS\\", "*", "*"},
    {"DATA\\SUB\\*.C", spec_extract, "", "*.C", "DATA\\SUB\\", "*", "C"},
    {"README.TXT", spec_select, "", "README.TXT", "", "README", "TXT"},
    // Further cases of the same rules.
    {"C:\\DATA\\SUB\\*.TXT", spec_add, "C:\\", "DATA", "DATA\\SUB\\", "*", "TXT"},
    {"\\DATA\\*.TXT", spec_add, "", "DATA", "DATA\\", "*", "TXT"},  // one leading backslash goes
    {"data\\sub\\r*.c", spec_add, "", "data", "DATA\\SUB\\", "r*", "c"},  // only dir_filter is upper-cased
    {"DATA\\SUB", spec_select, "", "*.*", "DATA\\SUB\\", "*", "*"},
    {"C:\\", spec_add, "C:\\", "*.*", "", "*", "*"},
    {"NAME.", spec_select, "", "NAME.", "", "NAME", ""},
    {"A.B.C", spec_select, "", "A.B.C", "", "A.B", "C"},  // the extension starts at the last dot
    // A trailing backslash (how a shell completes a directory) searches the directory.
    {"DOCS\\", spec_add, "", "DOCS", "DOCS\\", "*", "*"},
    {"DATA\\SUB\\", spec_extract, "", "*.*", "DATA\\SUB\\", "*", "*"},
};

TEST(ParseFileSpec, FillsTheResultsAsTheTableSays) {
  for (const spec_row& row : spec_rows) {
    SCOPED_TRACE(std::string(row.file_arg ? row.file_arg : "(none)") + " mode " + std::to_string(row.mode));
    reset_file_spec();
    ASSERT_EQ(parse_file_spec(row.file_arg, row.mode), 0);
    EXPECT_STREQ(file_spec.source_dir, row.source_dir);
    EXPECT_STREQ(file_spec.selection_pattern, row.selection_pattern);
    EXPECT_STREQ(file_spec.dir_filter, row.dir_filter);
    EXPECT_STREQ(file_spec.name_mask, row.name_mask);
    EXPECT_STREQ(file_spec.ext_mask, row.ext_mask);
  }
  reset_file_spec();
}

TEST(ParseFileSpec, RefusesASpecOver79CharactersAndKeepsTheResults) {
  reset_file_spec();
  ASSERT_EQ(parse_file_spec("*.TXT", spec_add), 0);
  const std::string longest = "C:\\" + std::string(72, 'D') + "\\*.TXT";  // 81 characters
  EXPECT_EQ(parse_file_spec(longest.c_str(), spec_add), -1);
  EXPECT_STREQ(file_spec.selection_pattern, "*.TXT");
  const std::string fits = std::string(75, 'D') + ".TXT";  // 79 characters
  EXPECT_EQ(parse_file_spec(fits.c_str(), spec_select), 0);
  EXPECT_EQ(std::string(file_spec.selection_pattern), fits);
  reset_file_spec();
}

TEST(SplitDosPath, DriveDirectoryNameAndExtension) {
  const struct {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  } rows[] = {
      {"C:\\DATA\\SUB\\REPORT.TXT", "C:", "\\DATA\\SUB\\", "REPORT", ".TXT"},
      {"REPORT.TXT", "", "", "REPORT", ".TXT"},
      {"C:REPORT", "C:", "", "REPORT", ""},
      {"C:\\", "C:", "\\", "", ""},
      {"DIR.X\\NAME", "", "DIR.X\\", "NAME", ""},  // a dot in a directory is not an extension
      {"ARCHIVE.TAR.GZ", "", "", "ARCHIVE.TAR", ".GZ"},
      {"..", "", "", "..", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const dos_path_parts parts = split_dos_path(row.path);
    EXPECT_EQ(parts.drive, row.drive);
    EXPECT_EQ(parts.dir, row.dir);
    EXPECT_EQ(parts.name, row.name);
    EXPECT_EQ(parts.ext, row.ext);
  }
}

}  // namespace
