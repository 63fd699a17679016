// The overwrite question of e and x answered through standard input, with the real
// binary, one key at a time as taq waits for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/key_feeder.h"
#include "ops/extract_test_support.h"

namespace {

TEST(extract_questions, the_exist_question_answered_from_standard_input) {
  using namespace extract_test;
  const built_archive a = build_archive({{"A.TXT", "new A"}, {"B.TXT", "new B"}});
  struct row {
    const char* name;
    std::vector<std::vector<std::string>> answers;  // the keys of each question asked
    const char* a_after;
    const char* b_after;
    int status;
  } rows[] = {
      {"Yes", {{"\r"}, {"\r"}}, "new A", "new B", 0},
      {"No", {{"\t", "\r"}, {"\t", "\r"}}, "old A", "old B", 0},
      {"All asks once", {{"\t", "\t", "\r"}}, "new A", "new B", 0},
      {"Cancel stops the run", {{"\t", "\t", "\t", "\r"}}, "old A", "old B", 1},
      {"Esc keeps the file, as No", {{"\x1b"}, {"\t", "\r"}}, "old A", "old B", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), a.image);
    dir.write("out/A.TXT", "old A");
    dir.write("out/B.TXT", "old B");
    e2e::key_feeder taq({"e", dir.file("t.taq"), "*.*", dir.file("out") + "/"}, dir.path());
    for (const std::vector<std::string>& question : r.answers)
      for (const std::string& key : question) {
        ASSERT_TRUE(taq.await_wait()) << "taq ended before the key " << int(key[0]);
        taq.give(key);
      }
    const e2e::answered_run done = taq.finish();
    EXPECT_EQ(done.extra_waits, 0) << done.out;
    EXPECT_EQ(done.status, r.status) << done.out;
    EXPECT_EQ(done.err.find("input ended"), std::string::npos) << done.err;  // every question had its answer
    EXPECT_EQ(dir.read("out/A.TXT"), r.a_after);
    EXPECT_EQ(dir.read("out/B.TXT"), r.b_after);
  }
}

}  // namespace
