// End-to-end: when extraction refuses or cannot create an entry on the command line, the
// reason reaches standard error too, since the error box is not seen in a pipe.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_taq.h"

namespace {

TEST(ExtractMessages, AFileThatCannotBeCreatedIsNamedOnStandardError) {
  e2e::temp_dir dir;
  dir.write("docs/a.txt", "first\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-r", "arc", "docs"}).status, 0);
  dir.write("out/keep", "");  // OUT exists, OUT\DOCS does not: a relative target's
                              // directories are not made
  const e2e::taq_result x = e2e::run_taq_in(dir, {"x", "arc", "*.*", "out/"});
  EXPECT_EQ(x.status, 1);
  EXPECT_NE(x.err.find("taq: Can not create the file: OUT\\DOCS\\A.TXT"), std::string::npos) << x.err;
  EXPECT_NE(x.out.find(" Done, 1 file(s) processed, 1 error(s),"), std::string::npos) << x.out;
}

}  // namespace
