// End-to-end tests of the command d: which entries go for the file argument's masks,
// the rest kept byte for byte, the emptied archive removed, refusals leaving the
// archive unchanged with exit status 1 and a reason on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/test_archive_writer.h"
#include "e2e/run_taq.h"

using namespace test_archive;

namespace {

// Builds the archive bytes in memory. The tests use it both for the archive written to disk and
// for the one expected afterwards, so a comparison covers headers as well as data.
std::string image_of(const std::vector<entry_spec>& entries, const header_spec& header = {}) {
  const std::vector<uint8_t> bytes = make_archive(entries, header);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<entry_spec> sample() {
  std::vector<entry_spec> e = named({"A.TXT", "B.DOC", "DOCS\\C.TXT", "DOCS\\SUB\\D.TXT", "DOCSX\\E.TXT", "Z.TXT"});
  for (size_t i = 0; i < e.size(); ++i) e[i].packed = static_cast<uint32_t>(10 + 300 * i);
  return e;
}

// Takes the list by value, so the caller's copy stays whole, and keeps the order of the rest.
// Names are compared exactly, case included; one that is not in the list removes nothing.
std::vector<entry_spec> without(std::vector<entry_spec> all, const std::vector<std::string>& gone) {
  std::erase_if(all, [&](const entry_spec& e) { return std::find(gone.begin(), gone.end(), e.name) != gone.end(); });
  return all;
}

TEST(DeleteCommand, FileArgumentChoosesTheEntries) {
  struct row {
    const char* label;
    std::string file_arg;
    std::vector<std::string> deleted;
  };
  const row rows[] = {
      {"*.TXT deletes top-level TXT entries only", "*.TXT", {"A.TXT", "Z.TXT"}},
      {"DOCS\\*.* deletes everything below DOCS\\", "DOCS\\*.*", {"DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}},
      {"a Linux separator works the same", "docs/*.*", {"DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}},
      {"one entry by name", "b.doc", {"B.DOC"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // A new directory for each row, since the command rewrites the archive.
    e2e::temp_dir dir;
    dir.write("ARC.TAQ", image_of(sample()));
    const e2e::taq_result result = e2e::run_taq_in(dir, {"d", "arc", r.file_arg});
    EXPECT_EQ(result.status, 0) << result.err;
    // The expected image is built afresh from the remaining entries. For *.TXT these are B.DOC,
    // DOCS\C.TXT, DOCS\SUB\D.TXT and DOCSX\E.TXT.
    EXPECT_EQ(dir.read("ARC.TAQ"), image_of(without(sample(), r.deleted)));
    EXPECT_TRUE(e2e::temporary_files(dir).empty());
  }
}

TEST(DeleteCommand, DeletingTheOnlyEntryRemovesTheArchive) {
  e2e::temp_dir dir;
  dir.write("ONE.TAQ", image_of(named({"ONLY.TXT"})));
  const e2e::taq_result result = e2e::run_taq_in(dir, {"d", "one", "*.*"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(dir.exists("ONE.TAQ"));
  EXPECT_TRUE(e2e::temporary_files(dir).empty());
}

TEST(DeleteCommand, LockedAndVolumedArchivesAreRefusedAndUnchanged) {
  struct row {
    const char* label;
    header_spec header;
    const char* reason;
  };
  // The volume row keeps lock_byte_unlocked, so its refusal cannot come from the lock.
  const row rows[] = {
      {"locked", {0, 0, 0, 101, false}, "locked"},
      {"volume", {0, 0, 3, lock_byte_unlocked, false}, "volume"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    e2e::temp_dir dir;
    const std::string image = image_of(sample(), r.header);
    dir.write("ARC.TAQ", image);
    // The mask matches A.TXT and Z.TXT, so status 1 cannot stem from an empty selection.
    const e2e::taq_result result = e2e::run_taq_in(dir, {"d", "arc", "*.TXT"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(r.reason), std::string::npos) << result.err;
    EXPECT_EQ(dir.read("ARC.TAQ"), image);
    EXPECT_TRUE(e2e::temporary_files(dir).empty());
  }
}

TEST(DeleteCommand, NoMatchingEntryIsAFailureAndChangesNothing) {
  e2e::temp_dir dir;
  const std::string image = image_of(sample());
  dir.write("ARC.TAQ", image);
  const e2e::taq_result result = e2e::run_taq_in(dir, {"d", "arc", "NOSUCH.TXT"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("no entry matches"), std::string::npos) << result.err;
  EXPECT_EQ(dir.read("ARC.TAQ"), image);
}

TEST(DeleteCommand, PermissionBitsOfTheArchiveAreKept) {
  e2e::temp_dir dir;
  dir.write("ARC.TAQ", image_of(sample()));
  // 0640 differs from the 0644 a new file usually gets under umask 022, so a rewrite with default
  // permissions would show.
  ASSERT_EQ(chmod(dir.file("ARC.TAQ").c_str(), 0640), 0);
  const e2e::taq_result result = e2e::run_taq_in(dir, {"d", "arc", "*.TXT"});
  EXPECT_EQ(result.status, 0) << result.err;
  struct stat st {};
  ASSERT_EQ(stat(dir.file("ARC.TAQ").c_str(), &st), 0);
  // The mask drops the file type bits: 0100640 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
