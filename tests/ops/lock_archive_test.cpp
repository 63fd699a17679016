// Tests of locking an archive: the question and its answers, the one byte that changes
// (its header check byte still valid), an archive already locked, a failed write, and
// the delete refusal that follows.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/delete_entries.h"
#include "archive/screen_watch.h"
#include "archive/test_archive_writer.h"
#include "engine/format.h"
#include "frame/settings.h"
#include "ops/lock_archive.h"
#include "platform/faults.h"
#include "screen/screen_fixture.h"

using namespace test_archive;

namespace {

// Locks a small two-entry archive on disk and compares the whole file with the bytes it was built
// from, along with the archive state and the run outcome. The fixture opens the archive by its DOS
// path and reads the result back by its host path. The tests call open first, since it fills both
// paths and the reference image, and then run lock_archive.
class LockTest : public ScreenTest {
 protected:
  test_archive::temp_dir dir;
  std::string host, dos;
  std::vector<uint8_t> image;

  void SetUp() override {
    ScreenTest::SetUp();
    static bool initialised = false;
    // The static flag lets the fixture call platform_init once per process, however many tests
    // run.
    if (!initialised) platform_init();
    initialised = true;
    reset_settings();
    reset_run_outcome();
    catalogue_reset();
    faults_reset();
  }
  void TearDown() override {
    faults_reset();
    catalogue_reset();
    ScreenTest::TearDown();
  }
  void open(const header_spec& header = {}) {
    image = make_archive(named({"A.TXT", "B.TXT"}), header);
    dos = dir.write("ARC.TAQ", image);
    host = dir.host() + "/ARC.TAQ";
    ASSERT_EQ(open_archive(dos.c_str()), 1);
  }
};

TEST_F(LockTest, AnswersToTheQuestion) {
  struct row {
    const char* label;
    // Handed to the probe instead of being called here, so no answer is queued before lock_archive
    // starts.
    void (*keys)();
    bool locks;
  };
  // Enter alone accepts, so Yes is the default and No needs a move to the right first. Queuing
  // nothing must count as a refusal.
  const row rows[] = {
      {"Enter on Yes locks", [] { queue_key(key_enter); }, true},
      {"Esc leaves it", [] { queue_key(key_escape); }, false},
      {"No leaves it", [] { queue_extended(scan_right); queue_key(key_enter); }, false},
      {"no key at all leaves it", [] {}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // The previous row leaves its archive state and outcome behind, so both are reset before open
    // writes a new unlocked file.
    catalogue_reset();
    reset_run_outcome();
    open();
    probe = screen_probe{};
    probe.then = r.keys;
    input_set_source(&probe_source);
    EXPECT_EQ(lock_archive(), r.locks ? 0 : 1);
    input_set_source(nullptr);
    ASSERT_TRUE(probe.taken);
    EXPECT_NE(probe.rows[8].find("Do you REALLY wish to LOCK the archive ?"), std::string::npos) << probe.rows[8];
    EXPECT_NE(probe.rows[6].find("Please Confirm"), std::string::npos) << probe.rows[6];
    const std::vector<uint8_t> after = read_host(host);
    ASSERT_EQ(after.size(), image.size());
    std::vector<uint8_t> expected = image;
    // A refusal is compared with the untouched image, so it may not change a single byte.
    if (r.locks) expected[9] = lock_byte_locked;
    EXPECT_EQ(after, expected);
    EXPECT_EQ(archive_state.locked != 0, r.locks);
    // Declining counts as a failed run, just as lock_archive returns 1 for it.
    EXPECT_EQ(outcome.failed, r.locks ? 0 : 1);
  }
}

TEST_F(LockTest, OnlyByteNineChangesAndTheHeaderStillChecks) {
  header_spec h;
  h.commented = 1;
  open(h);
  queue_key(key_enter);
  ASSERT_EQ(lock_archive(), 0);
  const std::vector<uint8_t> after = read_host(host);
  ASSERT_EQ(after.size(), image.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == 9) continue;
    EXPECT_EQ(after[i], image[i]) << "byte " << i;
  }
  EXPECT_NE(after[9], lock_byte_unlocked);
  // The loop above allows no change outside byte 9, so the check has to hold with the other header
  // bytes as they were.
  EXPECT_TRUE(header_check_ok(header_from_bytes(after.data())));
  // Reopening and reading the header again shows that the lock comes from the file, not from state
  // left by lock_archive.
  catalogue_reset();
  ASSERT_EQ(open_archive(dos.c_str()), 1);
  ASSERT_EQ(read_archive_header(), 0);
  EXPECT_NE(archive_state.locked, 0);
}

TEST_F(LockTest, AnArchiveAlreadyLockedIsNotAskedAboutOrWritten) {
  header_spec h;
  h.lock = 0;  // any value but 100 is locked
  open(h);
  // Returns 0 with no key queued: an archive already locked counts as success.
  EXPECT_EQ(lock_archive(), 0);
  EXPECT_EQ(read_host(host), image);
  EXPECT_EQ(outcome.failed, 0);
}

TEST_F(LockTest, AFailedWriteLeavesTheArchiveUnlocked) {
  open();
  queue_key(key_enter);
  // Armed after open, so the first write counted is one made by lock_archive.
  fault_fail_nth_write(1, EIO);
  EXPECT_EQ(lock_archive(), 1);
  faults_reset();
  EXPECT_EQ(read_host(host), image);
  EXPECT_EQ(archive_state.locked, 0);
  EXPECT_EQ(outcome.failed, 1);
}

TEST_F(LockTest, DeleteRefusesALockedArchive) {
  open();
  queue_key(key_enter);
  ASSERT_EQ(lock_archive(), 0);
  // The locked bytes become the reference here, because image still holds the unlocked ones.
  const std::vector<uint8_t> locked = read_host(host);
  // Started after locking, so the single error box counted belongs to the delete.
  screen_watch::start();
  delete_choice choice;
  choice.command_line = true;
  // A refused delete also returns 0, so the refused flag and the error box have to show the
  // refusal.
  EXPECT_EQ(delete_entries(choice), 0);
  EXPECT_TRUE(last_delete.refused);
  EXPECT_EQ(screen_watch::error_boxes(), 1);
  EXPECT_TRUE(screen_watch::error_box_shown("Archive is Locked", "Cannot Be MODIFIED"));
  EXPECT_EQ(read_host(host), locked);
  screen_watch::stop();
}

}  // namespace
