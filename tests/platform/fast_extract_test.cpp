// The calls extraction makes once a file: creating only a new name, the directory kept
// open between creations, replacing through a temporary file beside the target, and
// local times unpacked across changes of offset.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform_fixture.h"

using fast_extract = host_dir_test;

TEST_F(fast_extract, create_new_below_makes_only_names_not_taken) {
  ASSERT_EQ(mkdir((host + "/out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/elsewhere").c_str(), 0755), 0);
  host_file("out/OLD.TXT", "keep");
  host_file("elsewhere/victim.txt", "keep");
  ASSERT_EQ(symlink((host + "/elsewhere/victim.txt").c_str(), (host + "/out/LINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink((host + "/elsewhere/none.txt").c_str(), (host + "/out/DANGLE.TXT").c_str()), 0);
  ASSERT_EQ(symlink((host + "/elsewhere").c_str(), (host + "/out/LINKDIR").c_str()), 0);
  struct row {
    const char* relative;
    int expected_errno;  // 0: created
    bool existed;
  } rows[] = {
      {"NEW.TXT", 0, false},           {"OLD.TXT", EEXIST, true},   {"old.txt", EEXIST, true},
      {"LINK.TXT", EEXIST, true},      {"DANGLE.TXT", EEXIST, true}, {"LINKDIR\\X.TXT", ELOOP, false},
      {"NODIR\\X.TXT", ENOENT, false}, {"..\\X.TXT", EINVAL, false},
  };
  const std::string base = in_dos("OUT");
  for (const row& r : rows) {
    SCOPED_TRACE(r.relative);
    bool existed = !r.existed;
    errno = 0;
    int h = dos_create_new_below(base.c_str(), r.relative, &existed);
    EXPECT_EQ(existed, r.existed);
    if (r.expected_errno == 0) {
      ASSERT_GE(h, 5);
      EXPECT_EQ(dos_write(h, "x", 1), 1);
      dos_close(h);
    } else {
      EXPECT_EQ(h, -1);
      EXPECT_EQ(errno, r.expected_errno);
    }
  }
  EXPECT_EQ(host_content("out/NEW.TXT"), "x");
  EXPECT_EQ(host_content("out/OLD.TXT"), "keep");
  EXPECT_EQ(host_content("elsewhere/victim.txt"), "keep");
  EXPECT_FALSE(host_has("elsewhere/none.txt"));
  EXPECT_FALSE(host_has("elsewhere/X.TXT"));
}

namespace {
// Creates `relative` below `base` and closes it: 0, or the errno of the failure.
int create_closed(const std::string& base, const char* relative) {
  const int h = dos_create_below(base.c_str(), relative);
  if (h < 0) return errno;
  dos_close(h);
  return 0;
}
}  // namespace

// The directory reached by one creation is reused by the next only while it is still
// the one at that path: a directory swapped for a link, or made anew, is walked again.
TEST_F(fast_extract, kept_directory_follows_changes_and_never_a_link) {
  ASSERT_EQ(mkdir((host + "/out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/out/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/elsewhere").c_str(), 0755), 0);
  const std::string base = in_dos("OUT");
  const auto create = [&](const char* relative) { return create_closed(base, relative); };
  EXPECT_EQ(create("SUB\\A.TXT"), 0);
  ASSERT_EQ(rename((host + "/out/sub").c_str(), (host + "/out/old").c_str()), 0);
  ASSERT_EQ(symlink((host + "/elsewhere").c_str(), (host + "/out/sub").c_str()), 0);
  EXPECT_EQ(create("SUB\\B.TXT"), ELOOP);
  EXPECT_FALSE(host_has("elsewhere/B.TXT"));
  ASSERT_EQ(unlink((host + "/out/sub").c_str()), 0);
  ASSERT_EQ(mkdir((host + "/out/sub").c_str(), 0755), 0);
  EXPECT_EQ(create("SUB\\C.TXT"), 0);
  EXPECT_TRUE(host_has("out/sub/C.TXT"));
  EXPECT_TRUE(host_has("out/old/A.TXT"));
  EXPECT_FALSE(host_has("out/old/C.TXT"));
}

// A walk into a directory below a kept one (new, or a sibling's) starts from the kept
// one, and only while each kept directory is still the one at its path: a directory on
// the way swapped for a link is never entered, from the kept walk or afresh.
TEST_F(fast_extract, walks_enter_from_kept_directories_and_never_a_link) {
  ASSERT_EQ(mkdir((host + "/out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/out/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/elsewhere/NEW").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/elsewhere/TWO").c_str(), 0755), 0);
  const std::string base = in_dos("OUT");
  const auto create = [&](const char* relative) { return create_closed(base, relative); };
  EXPECT_EQ(create("SUB\\A.TXT"), 0);
  EXPECT_EQ(dos_mkdir_below(base.c_str(), "SUB\\NEW"), 0);
  EXPECT_EQ(create("SUB\\NEW\\B.TXT"), 0);
  EXPECT_EQ(dos_mkdir_below(base.c_str(), "SUB\\TWO"), 0);
  EXPECT_EQ(create("SUB\\TWO\\C.TXT"), 0);
  EXPECT_EQ(dos_mkdir_below(base.c_str(), "OTHER"), 0);
  EXPECT_EQ(create("OTHER\\D.TXT"), 0);
  EXPECT_EQ(create("SUB\\NEW\\E.TXT"), 0);
  // Kept: the walk to SUB\NEW and every directory on its way. SUB becomes a link.
  ASSERT_EQ(rename((host + "/out/sub").c_str(), (host + "/out/old").c_str()), 0);
  ASSERT_EQ(symlink((host + "/elsewhere").c_str(), (host + "/out/sub").c_str()), 0);
  EXPECT_EQ(create("SUB\\NEW\\F.TXT"), ELOOP);
  EXPECT_EQ(create("SUB\\TWO\\G.TXT"), ELOOP);
  EXPECT_EQ(create("SUB\\H.TXT"), ELOOP);
  EXPECT_EQ(create("OTHER\\I.TXT"), 0);
  for (const char* made :
       {"old/A.TXT", "old/NEW/B.TXT", "old/TWO/C.TXT", "OTHER/D.TXT", "old/NEW/E.TXT", "OTHER/I.TXT"}) {
    SCOPED_TRACE(made);
    EXPECT_TRUE(host_has(std::string("out/") + made));
  }
  for (const char* name : {"NEW/F.TXT", "TWO/G.TXT", "H.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(host_has(std::string("elsewhere/") + name));
  }
}

namespace {

// TZ set for one test, put back after it.
struct zone_scope {
  std::string saved;
  bool had = false;
  explicit zone_scope(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved = tz, had = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~zone_scope() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

// mktime's answer when the local time names exactly one moment; -1 when it names none
// or two.
int64_t unique_moment(int year, int month, int day, int hour, int minute, int second) {
  tm local{};
  local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
  local.tm_hour = hour, local.tm_min = minute, local.tm_sec = second, local.tm_isdst = -1;
  const time_t t = mktime(&local);
  const auto names_it = [&](time_t when) {
    tm back{};
    localtime_r(&when, &back);
    return back.tm_year == year - 1900 && back.tm_mon == month - 1 && back.tm_mday == day && back.tm_hour == hour &&
           back.tm_min == minute && back.tm_sec == second;
  };
  if (!names_it(t)) return -1;
  for (int shift : {-3600, -1800, 1800, 3600})
    if (names_it(t + shift)) return -1;
  return t;
}

}  // namespace

// Days holding a change of offset on the hour and on the half hour: every moment that
// exists once unpacks as mktime unpacks it, before and after the change.
TEST(unpack_time, matches_mktime_around_changes_of_offset) {
  struct row {
    const char* zone;
    int year, month, day;
  } rows[] = {
      {"America/New_York", 2023, 3, 12}, {"America/New_York", 2023, 11, 5}, {"Australia/Lord_Howe", 2023, 4, 2},
      {"Australia/Lord_Howe", 2023, 10, 1}, {"UTC", 2023, 6, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.zone) + " " + std::to_string(r.month) + "/" + std::to_string(r.day));
    zone_scope zone(r.zone);
    const uint16_t date = static_cast<uint16_t>(((r.year - 1980) << 9) | (r.month << 5) | r.day);
    int checked = 0;
    for (int hour = 0; hour < 5; ++hour)
      for (int minute = 0; minute < 60; minute += 5)
        for (int second : {0, 58}) {
          const int64_t expected = unique_moment(r.year, r.month, r.day, hour, minute, second);
          if (expected < 0) continue;
          SCOPED_TRACE(std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second));
          EXPECT_EQ(dos_unpack_time(date, static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2))),
                    expected);
          ++checked;
        }
    EXPECT_GE(checked, 90);  // 120 moments, less at most an hour that is skipped or repeated
  }
}

// A file replaced below a directory goes through a temporary file beside it: the old
// file stays whole until the rename, keeps its permission bits, and what is not a
// writable regular file is never replaced.
TEST_F(fast_extract, replacing_below_goes_through_a_temporary_file_beside_the_target) {
  ASSERT_EQ(mkdir((host + "/out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/out/SUB").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/elsewhere").c_str(), 0755), 0);
  host_file("out/OLD.TXT", "keep");
  ASSERT_EQ(chmod((host + "/out/OLD.TXT").c_str(), 0640), 0);
  host_file("elsewhere/victim.txt", "keep");
  ASSERT_EQ(symlink((host + "/elsewhere/victim.txt").c_str(), (host + "/out/LINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink((host + "/elsewhere").c_str(), (host + "/out/LINKDIR").c_str()), 0);
  const std::string base = in_dos("OUT");
  struct row {
    const char* relative;
    int there;           // -1: refused, nothing made
    int expected_errno;
  } rows[] = {
      {"NEW.TXT", 0, 0},        {"SUB\\NEW.TXT", 0, 0},     {"OLD.TXT", 1, 0},
      {"old.txt", 1, 0},        {"LINK.TXT", -1, ELOOP},     {"SUB", -1, EISDIR},
      {"LINKDIR\\X.TXT", -1, ELOOP}, {"NODIR\\X.TXT", -1, ENOENT}, {"..\\X.TXT", -1, EINVAL},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.relative);
    char temp[13] = {};
    int there = -2;
    errno = 0;
    const int h = dos_create_temp_below(base.c_str(), r.relative, temp, &there);
    if (r.there < 0) {
      EXPECT_EQ(h, -1);
      EXPECT_EQ(errno, r.expected_errno);
      continue;
    }
    ASSERT_GE(h, 5);
    EXPECT_EQ(there, r.there);
    EXPECT_TRUE(is_temporary_name(temp)) << temp;
    // Discarded: nothing is left, and the target is as it was.
    ASSERT_EQ(dos_discard_below(h, base.c_str(), r.relative, temp), 0);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host + "/out"), std::filesystem::directory_iterator()), 4);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host + "/out/SUB"), std::filesystem::directory_iterator()),
            0);

  // Replacing: the old bytes stay until the commit, which keeps the old mode.
  char temp[13] = {};
  int h = dos_create_temp_below(base.c_str(), "OLD.TXT", temp, nullptr);
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "new", 3), 3);
  EXPECT_EQ(host_content("out/OLD.TXT"), "keep");
  ASSERT_EQ(dos_commit_below(h, base.c_str(), "OLD.TXT", temp), 0);
  EXPECT_EQ(host_content("out/OLD.TXT"), "new");
  struct stat st {};
  ASSERT_EQ(stat((host + "/out/OLD.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(host_has(std::string("out/") + temp));

  // A link planted at the target while it was being written is not replaced.
  h = dos_create_temp_below(base.c_str(), "LATE.TXT", temp, nullptr);
  ASSERT_GE(h, 5);
  ASSERT_EQ(symlink((host + "/elsewhere/victim.txt").c_str(), (host + "/out/LATE.TXT").c_str()), 0);
  errno = 0;
  EXPECT_EQ(dos_commit_below(h, base.c_str(), "LATE.TXT", temp), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(host_content("elsewhere/victim.txt"), "keep");
  EXPECT_EQ(dos_discard_below(-1, base.c_str(), "LATE.TXT", temp), 0);
  EXPECT_FALSE(host_has(std::string("out/") + temp));
  // Only temporary names are ever committed or discarded.
  errno = 0;
  EXPECT_EQ(dos_discard_below(-1, base.c_str(), "OLD.TXT", "OLD.TXT"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(host_content("out/OLD.TXT"), "new");
}

// A file made and put in place on a worker: placed only while the target is free, the
// date on it, removed again by an undo only while the name holds that very file, and
// a name taken meanwhile handed back with nothing of ours left.
TEST_F(fast_extract, placement_puts_a_file_only_where_the_name_is_free) {
  ASSERT_EQ(mkdir((host + "/out").c_str(), 0755), 0);
  host_file("out/OLD.TXT", "keep");
  const std::string base = in_dos("OUT");
  enum step { nothing, taken_meanwhile, undo, undo_after_a_swap };
  struct row {
    const char* relative;
    step between;     // what happens after the worker wrote the file
    int placed;       // dos_place's answer
    const char* left;  // what the target holds at the end ("" nothing)
  } rows[] = {
      {"A.TXT", nothing, 1, "new"},
      {"B.TXT", taken_meanwhile, 2, "other"},  // asked about on the main thread in its turn
      {"C.TXT", undo, 1, ""},
      {"D.TXT", undo_after_a_swap, 1, "her"},  // as long as ours, likely on the inode ours had
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.relative);
    int there = -1;
    std::shared_ptr<dos_placement> p;
    ASSERT_EQ(dos_reserve_below(base.c_str(), r.relative, &there, &p), 0);
    ASSERT_EQ(there, 0);
    ASSERT_TRUE(p);
    const std::string temp = dos_placement_temp_name(*p);
    EXPECT_TRUE(is_temporary_name(temp.c_str())) << temp;
    EXPECT_FALSE(host_has("out/" + temp));  // chosen, not made
    dos_placement_set_ftime(*p, 0x5AC1, 0x6000);
    dos_placement_begin(*p);
    const int h = dos_place_create(*p);
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "new", 3), 3);
    if (r.between == taken_meanwhile) host_file(std::string("out/") + r.relative, "other");
    EXPECT_EQ(dos_place(*p, h), r.placed);
    if (r.between == undo_after_a_swap) {
      ASSERT_EQ(unlink((host + "/out/" + r.relative).c_str()), 0);
      host_file(std::string("out/") + r.relative, "her");
    }
    if (r.between == undo || r.between == undo_after_a_swap)
      dos_placement_undo(*p);
    else
      dos_placement_end(*p);
    if (r.placed == 0) {
      ASSERT_EQ(dos_commit_below(h, base.c_str(), r.relative, temp.c_str()), 0);
    }
    EXPECT_FALSE(host_has("out/" + temp));
    if (r.left[0]) {
      EXPECT_EQ(host_content(std::string("out/") + r.relative), r.left);
    } else {
      EXPECT_FALSE(host_has(std::string("out/") + r.relative));
    }
    if (r.between == nothing) {
      struct stat st {};
      ASSERT_EQ(stat((host + "/out/" + r.relative).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, static_cast<time_t>(dos_unpack_time(0x5AC1, 0x6000)));
    }
  }
  // A taken target gets no record: it is asked about, or kept, on the main thread.
  int there = -1;
  std::shared_ptr<dos_placement> p;
  ASSERT_EQ(dos_reserve_below(base.c_str(), "OLD.TXT", &there, &p), 0);
  EXPECT_EQ(there, 1);
  EXPECT_FALSE(p);
  EXPECT_EQ(host_content("out/OLD.TXT"), "keep");
}

// What stands at a target before the look: what the directory's listing holds is looked
// at (and refused when it is no writable regular file); a kind the listing leaves out
// gets a record, and the worker finds the name taken and hands the entry back.
TEST_F(fast_extract, reserve_refuses_what_the_listing_holds_and_placement_finds_the_rest) {
  ASSERT_EQ(mkdir((host + "/out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/elsewhere").c_str(), 0755), 0);
  host_file("elsewhere/victim.txt", "keep");
  ASSERT_EQ(symlink((host + "/elsewhere/victim.txt").c_str(), (host + "/out/LINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink((host + "/elsewhere/none.txt").c_str(), (host + "/out/DANGLE.TXT").c_str()), 0);
  ASSERT_EQ(mkdir((host + "/out/DIR.TXT").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((host + "/out/FIFO.TXT").c_str(), 0600), 0);
  host_file("out/LOWER.TXT", "keep");
  ASSERT_EQ(rename((host + "/out/LOWER.TXT").c_str(), (host + "/out/lower.txt").c_str()), 0);
  const std::string base = in_dos("OUT");
  struct row {
    const char* relative;
    int reserved;   // dos_reserve_below's answer
    int there;      // what it says stands there
    int expected_errno;
  } rows[] = {
      {"LINK.TXT", -1, -1, ELOOP},  {"DANGLE.TXT", -1, -1, ELOOP}, {"DIR.TXT", -1, -1, EISDIR},
      {"LOWER.TXT", 0, 1, 0},       {"FIFO.TXT", 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.relative);
    int there = 7;
    std::shared_ptr<dos_placement> p;
    errno = 0;
    EXPECT_EQ(dos_reserve_below(base.c_str(), r.relative, &there, &p), r.reserved);
    if (r.reserved < 0) {
      EXPECT_EQ(errno, r.expected_errno);
      EXPECT_FALSE(p);
      continue;
    }
    EXPECT_EQ(there, r.there);
    EXPECT_EQ(p != nullptr, r.there == 0);
    if (!p) continue;
    dos_placement_begin(*p);
    const int h = dos_place_create(*p);
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "new", 3), 3);
    EXPECT_EQ(dos_place(*p, h), 2);
    dos_placement_end(*p);
    EXPECT_FALSE(host_has(std::string("out/") + dos_placement_temp_name(*p)));
  }
  // A file named only after its lines looks at the target once it is made.
  for (const char* relative : {"FIFO.TXT", "FREE.TXT"}) {
    SCOPED_TRACE(relative);
    const bool taken = std::string(relative) == "FIFO.TXT";
    int there = 7;
    std::shared_ptr<dos_placement> p;
    ASSERT_EQ(dos_reserve_below(base.c_str(), relative, &there, &p), 0);
    ASSERT_TRUE(p);
    dos_placement_begin(*p);
    const int h = dos_place_create_free(*p);
    if (taken) {
      EXPECT_EQ(h, -2);
    } else {
      ASSERT_GE(h, 5);
      EXPECT_EQ(dos_place(*p, h, true), 1);
    }
    dos_placement_end(*p);
    EXPECT_FALSE(host_has(std::string("out/") + dos_placement_temp_name(*p)));
  }
  EXPECT_TRUE(host_has("out/FREE.TXT"));
  struct stat st {};
  ASSERT_EQ(lstat((host + "/out/FIFO.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(host_content("elsewhere/victim.txt"), "keep");
  EXPECT_EQ(host_content("out/lower.txt"), "keep");
  EXPECT_FALSE(host_has("elsewhere/none.txt"));
}
