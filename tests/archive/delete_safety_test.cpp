// Tests of the safe replacement behind delete: faults in the middle of writing the new
// archive or renaming it leave the old archive byte for byte and no temporary file;
// the new archive keeps the old one's permission bits; the temporary files' names and place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive/archive_replace.h"
#include "delete_test_support.h"

using namespace test_archive;
using namespace delete_test;

namespace {

// A.TXT, the entry these tests delete, comes first, so the three others must be copied to a new
// place in the file.
std::vector<entry_spec> entries_for_faults() {
  std::vector<entry_spec> e = named({"A.TXT", "B.TXT", "C.TXT", "D.TXT"});
  // In pieces of 8,991 bytes this makes four: three full ones and a last one of 3,027.
  e[1].packed = 30000;  // several copy pieces
  e[3].packed = 100;
  return e;
}

TEST_F(DeleteTest, WriteFaultsLeaveTheOldArchiveByteForByte) {
  struct fault_case {
    const char* label;
    void (*arm)();
  };
  // The write numbers follow the order of the rewrite: the header first, then the entries. The
  // limits of 5,000 and 20,000 bytes both fall inside the 30,000 packed bytes of B.TXT. The flag
  // chooses between a write that fails outright and one that stores part of its bytes.
  const fault_case cases[] = {
      {"the header write fails", [] { fault_fail_nth_write(1, ENOSPC); }},
      {"the first entry copy fails", [] { fault_fail_nth_write(2, ENOSPC); }},
      {"a later piece fails", [] { fault_fail_nth_write(4, EIO); }},
      {"disk full after 5,000 bytes", [] { fault_limit_writes(5000, false, ENOSPC); }},
      {"short write after 12 bytes", [] { fault_limit_writes(12, true, ENOSPC); }},
      {"short write after 20,000 bytes", [] { fault_limit_writes(20000, true, ENOSPC); }},
  };
  const bytes image = make_archive(entries_for_faults());
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.label);
    catalogue_reset();
    open(image);
    // Armed after open, so that building and opening the archive cannot use up the fault, and
    // reset before the checks read the files back.
    c.arm();
    EXPECT_EQ(delete_by_masks("", "A", "TXT"), 1);
    faults_reset();
    EXPECT_TRUE(last_delete.failed);
    EXPECT_EQ(walk_state.abort_state, 1);
    EXPECT_EQ(read_host(host), image);
    EXPECT_FALSE(host_exists(temporary()));
    EXPECT_GE(archive_state.file, 0) << "the old archive is still the open one";
  }
}

TEST_F(DeleteTest, FailedRenameLeavesTheOldArchiveAndRemovesTheTemporaryFile) {
  const bytes image = make_archive(entries_for_faults());
  open(image);
  // Here the new archive is written in full and the last step alone fails, so the temporary file
  // is complete when it has to be removed.
  fault_fail_next_rename(EXDEV);
  EXPECT_EQ(delete_by_masks("", "A", "TXT"), 1);
  faults_reset();
  EXPECT_TRUE(last_delete.failed);
  EXPECT_EQ(read_host(host), image);
  EXPECT_FALSE(host_exists(temporary()));
  EXPECT_EQ(screen_watch::error_boxes(), 1);
  EXPECT_TRUE(screen_watch::error_box_shown(" Temporary FILE ", "Cannot Be RENAMED"));
  // Still usable as the open archive: a second try works.
  EXPECT_EQ(delete_by_masks("", "A", "TXT"), 1);
  EXPECT_EQ(read_host(host), make_archive({entries_for_faults()[1], entries_for_faults()[2], entries_for_faults()[3]}));
}

TEST_F(DeleteTest, NewArchiveKeepsThePermissionBits) {
  // 0664 matters most: under a common umask of 022 a newly created file would lose the group's
  // write bit and end as 0644, so the bits must be set explicitly.
  for (mode_t mode : {0600, 0640, 0664, 0604}) {
    SCOPED_TRACE(mode);
    catalogue_reset();
    open(make_archive(entries_for_faults()));
    ASSERT_EQ(chmod(host.c_str(), mode), 0);
    ASSERT_EQ(delete_by_masks("", "A", "TXT"), 1);
    struct stat st {};
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

TEST_F(DeleteTest, FileAtTheOldTemporaryNameIsLeftAlone) {
  // The fixed name of TAQ for DOS, left by a crash or planted as a link: no run uses it.
  const std::string stale = dir.host() + "/TAQ_1890.)1(";
  std::FILE* file = std::fopen(stale.c_str(), "wb");
  std::fputs("stale bytes of an earlier run", file);
  std::fclose(file);
  open(make_archive(entries_for_faults()));
  ASSERT_EQ(delete_by_masks("", "A", "TXT"), 1);
  std::vector<entry_spec> kept = entries_for_faults();
  kept.erase(kept.begin());
  EXPECT_EQ(read_host(host), make_archive(kept));
  std::ifstream in(stale, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "stale bytes of an earlier run");
  // Removed before the last check, so that an empty answer from temporary() speaks for the
  // delete's own files.
  ASSERT_EQ(std::remove(stale.c_str()), 0);
  EXPECT_EQ(temporary(), "");
}

TEST_F(DeleteTest, TemporaryFilesAreUniqueAndBesideTheArchive) {
  open(make_archive(named({"OLD.TXT"})));
  close_archive();
  // Both replacements are open at once for the same archive, so the second must find a name the
  // first has not taken.
  archive_replacement first, second;
  ASSERT_EQ(replace_begin(first, dos.c_str()), 0);
  ASSERT_EQ(replace_begin(second, dos.c_str()), 0);
  EXPECT_STRNE(first.temporary, second.temporary);
  for (const archive_replacement* r : {&first, &second}) {
    const std::string path = r->temporary;
    SCOPED_TRACE(path);
    // Cuts the path at the last backslash to compare directories. The temporary file must share
    // the archive's directory because a rename cannot cross file systems.
    const size_t cut = path.find_last_of('\\');
    EXPECT_EQ(path.substr(0, cut), dos.substr(0, dos.find_last_of('\\')));
    EXPECT_TRUE(is_temporary_name(path.substr(cut + 1).c_str()));
  }
  replace_abandon(first);
  replace_abandon(second);
  EXPECT_EQ(temporary(), "");
}

TEST_F(DeleteTest, ReplacementCommitAndAbandon) {
  const bytes old_image = make_archive(named({"OLD.TXT"}));
  open(old_image);
  close_archive();
  archive_replacement r;
  ASSERT_EQ(replace_begin(r, dos.c_str()), 0);
  // The temporary file exists as soon as replace_begin returns, before anything is written, so
  // each successful begin needs a commit or an abandon.
  EXPECT_NE(temporary(), "");
  const bytes new_image = make_archive(named({"NEW.TXT"}));
  ASSERT_EQ(dos_write(r.output, new_image.data(), static_cast<uint32_t>(new_image.size())),
            static_cast<int32_t>(new_image.size()));
  replace_abandon(r);
  EXPECT_FALSE(host_exists(temporary()));
  EXPECT_EQ(read_host(host), old_image);

  // The same object is used again after being abandoned, so replace_abandon must leave it fit for
  // a new begin.
  ASSERT_EQ(replace_begin(r, dos.c_str()), 0);
  dos_write(r.output, new_image.data(), static_cast<uint32_t>(new_image.size()));
  ASSERT_EQ(replace_commit(r), 0);
  EXPECT_EQ(read_host(host), new_image);
  EXPECT_FALSE(host_exists(temporary()));
  // The output handle is -1 after the commit, which keeps the later abandon from touching a closed
  // file.
  EXPECT_EQ(r.output, -1);
  replace_abandon(r);  // after a commit: nothing to remove, the archive stays
  EXPECT_EQ(read_host(host), new_image);
}

}  // namespace
