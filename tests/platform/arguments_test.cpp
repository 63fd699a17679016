// Command-line arguments typed the Linux way become DOS paths.
#include <sys/stat.h>

#include "platform_fixture.h"

using arguments = host_dir_test;

// A component that exists on the host under a long name takes its short alias, as "My Documents"
// gives MYDOCU~1. Other components are only upper-cased, with é becoming the single code page 437
// byte 0x90 for É. A trailing slash survives as a backslash.
TEST_F(arguments, components_become_dos_names) {
  ASSERT_EQ(mkdir((host + "/My Documents").c_str(), 0755), 0);
  host_file("My Documents/café.txt", "");
  host_file("readme.txt", "");
  // Relative rows are looked up from the current DOS directory, so it must be the one just filled;
  // the ".." row also expects its full path to start there.
  ASSERT_EQ(dos_chdir(dos.c_str()), 0);
  struct row {
    std::string typed;
    std::string dos;
  } rows[] = {
      {"My Documents/", "MYDOCU~1\\"},
      {"My Documents/café.txt", "MYDOCU~1\\CAF\x90.TXT"},
      {"nodir/x.taq", "NODIR\\X.TAQ"},  // new components need only be valid names
      {"MYDOCU~1\\CAFÉ.TXT", "MYDOCU~1\\CAF\x90.TXT"},  // DOS names and backslashes work too
      {"README.TXT", "README.TXT"},
      {"new.taq", "NEW.TAQ"},
      {"*.txt", "*.TXT"},
      {"My Documents/*.*", "MYDOCU~1\\*.*"},
      {"./sub/./back", "SUB\\BACK"},
      {"My Documents/../x/", dos + "\\X\\"},  // ".." folds into a full path
      {".", "."},
      {"./", ".\\"},
      {"/", "C:\\"},
      {"/tmp", "C:\\TMP"},
      {host + "/My Documents", dos + "\\MYDOCU~1"},
      {"c:\\tmp\\", "C:\\TMP\\"},
      {"", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.typed);
    std::string out, error;
    EXPECT_TRUE(translate_argument(r.typed, out, error)) << error;
    EXPECT_EQ(out, r.dos);
  }
}

// Nothing is created here, so the long name has no existing entry whose alias could stand in for
// it.
TEST_F(arguments, names_that_cannot_be_dos_names_are_refused_clearly) {
  ASSERT_EQ(dos_chdir(dos.c_str()), 0);
  // The last row is one character too long: "C:\" is 3, eight names of 8 make 64, the 7
  // backslashes between them bring it to 74, and "\X.TXT" adds 6, giving 80.
  struct row {
    std::string typed;
    std::string says;  // part of the message
  } rows[] = {
      {"a long new name.txt", "\"a long new name.txt\""},
      {"archive.tar.gz", "not a valid DOS name"},
      {"*.tar.gz", "* and ? allowed"},
      {"dir*/x", "not a valid DOS name"},
      {"日本.txt", "not a valid DOS name"},
      {"Q:/x", "drive Q: is not mapped"},
      {"/..", "climbs above the root"},
      {std::string(40, 'a') + "/" + std::string(8, 'b') + "/" + std::string(8, 'c') + "/" + std::string(8, 'd') + "/" +
           std::string(8, 'e') + "/" + std::string(8, 'f') + "/" + std::string(8, 'g') + "/" + std::string(8, 'h'),
       "not a valid DOS name"},
      {"/" + std::string(8, 'b') + "/" + std::string(8, 'c') + "/" + std::string(8, 'd') + "/" +
           std::string(8, 'e') + "/" + std::string(8, 'f') + "/" + std::string(8, 'g') + "/" + std::string(8, 'h') +
           "/" + std::string(8, 'i') + "/x.txt",
       "longer than 79 characters"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.typed);
    std::string out = "x", error;
    EXPECT_FALSE(translate_argument(r.typed, out, error));
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
  }
}
