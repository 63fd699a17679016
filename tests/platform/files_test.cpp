// The file services over a temporary host directory: names, aliases, search, dates,
// limits, drives, safe creation, faults and critical errors.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/critical_error.h"
#include "platform/dos_files.h"
#include "platform/file_modes.h"
#include "platform_fixture.h"

namespace {

// Holds what a search reports about one entry besides its name, which becomes the key in the map.
// Date and time stay as packed DOS words, so tests compare them with shifted fields rather than
// with host times.
struct found_entry {
  uint8_t attrib;
  uint16_t date, time;
  uint32_t size;
};

// Every entry a search reports, by DOS name.
std::map<std::string, found_entry> search(const std::string& pattern, uint8_t mask) {
  std::map<std::string, found_entry> out;
  dos_find_data f{};
  // The loop ends at the first nonzero answer, so a search that is refused and one that matches
  // nothing both give an empty map. Tests that care about the reason call dos_find_first
  // themselves and read errno.
  for (int rc = dos_find_first(pattern.c_str(), mask, &f); rc == 0; rc = dos_find_next(&f))
    out[f.name] = {f.attrib, f.date, f.time, f.size};
  return out;
}

// Drops the attributes and sizes so that a listing can be compared by name alone. The set also
// makes the comparison independent of the order in which the search reports entries.
std::set<std::string> names(const std::map<std::string, found_entry>& found) {
  std::set<std::string> out;
  for (const auto& [name, entry] : found) out.insert(name);
  return out;
}

// Sets the access time along with the modification time, in whole seconds. The helper returns void
// because ASSERT_EQ needs that, and a failure here leaves only the helper, not the test that
// called it.
void set_host_mtime(const std::string& path, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

using files = host_dir_test;

TEST_F(files, accented_host_name_appears_in_code_page_437_and_back) {
  host_file("café.txt", "coffee");
  // In code page 437 byte 0x90 is É and 0x82 is é, so the host's lower-case é must come back as
  // the capital. The lookups below ask with both bytes and must reach the same host file.
  EXPECT_EQ(names(search(in_dos("*.*"), 0)), std::set<std::string>{"CAF\x90.TXT"});
  EXPECT_EQ(read_all(in_dos("CAF\x90.TXT")), "coffee");
  EXPECT_EQ(read_all(in_dos("caf\x82.txt")), "coffee");  // any case

  // Created under its DOS name, a new file gets the UTF-8 host name.
  int h = dos_create(in_dos("NA\x8BVE.TXT").c_str());
  // DOS gives handles 0 to 4 to its standard devices, so a file is expected at 5 or above. The
  // same bound also catches the -1 of a failed call.
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "new", 3), 3);
  EXPECT_EQ(dos_close(h), 0);
  // Byte 0x8B is ï, and code page 437 has no capital for it. It therefore stays small in the host
  // name while the ASCII letters around it are capitals.
  EXPECT_EQ(host_content("NAïVE.TXT"), "new");

  // Creating over an existing name truncates that host file instead of adding a twin.
  h = dos_create(in_dos("CAF\x90.TXT").c_str());
  ASSERT_GE(h, 5);
  dos_close(h);
  EXPECT_EQ(host_content("café.txt"), "");
  EXPECT_FALSE(host_has("CAFÉ.TXT"));
}

TEST_F(files, long_names_get_aliases_that_are_stable_and_open_their_file) {
  host_file("report for january.txt", "jan");
  host_file("report for february.txt", "feb");
  host_file("REPORT~1.TXT", "real");  // an alias-shaped real name keeps its name
  // Both long names shorten to the stem REPORT, six characters that leave room for the tilde and a
  // digit. The real file already holds ~1, so the numbering goes on with ~2 and ~3.
  std::set<std::string> expected = {"REPORT~1.TXT", "REPORT~2.TXT", "REPORT~3.TXT"};
  EXPECT_EQ(names(search(in_dos("*.*"), 0)), expected);
  EXPECT_EQ(read_all(in_dos("REPORT~1.TXT")), "real");
  EXPECT_EQ(read_all(in_dos("REPORT~2.TXT")), "feb");  // byte order: "february" < "january"
  EXPECT_EQ(read_all(in_dos("REPORT~3.TXT")), "jan");
  platform_init();  // a fresh reading of the unchanged directory gives the same names
  EXPECT_EQ(names(search(in_dos("*.*"), 0)), expected);
  EXPECT_EQ(read_all(in_dos("REPORT~3.TXT")), "jan");
  // The way back from a host path must give the same alias the search gave, since that is the name
  // under which the program can open the file.
  EXPECT_EQ(dos_path_of_host(host + "/report for january.txt"), in_dos("REPORT~3.TXT"));
}

TEST_F(files, case_twins_get_distinct_names) {
  host_file("README.TXT", "upper");
  host_file("Readme.txt", "mixed");
  // Both host names fold to README.TXT, so one of them needs an alias or it could not be reached.
  // The one already spelt in capitals, which also sorts first in byte order, keeps the plain name.
  EXPECT_EQ(names(search(in_dos("*.*"), 0)), (std::set<std::string>{"README.TXT", "README~1.TXT"}));
  // The request is folded to capitals before it is matched, so asking in small letters still means
  // README.TXT and does not lean towards the host's Readme.txt.
  EXPECT_EQ(read_all(in_dos("readme.txt")), "upper");
  EXPECT_EQ(read_all(in_dos("README~1.TXT")), "mixed");
}

TEST_F(files, search_honours_the_attribute_mask_and_the_name_pattern) {
  host_file("A.TXT", "a");
  host_file("B.DOC", "bb");
  host_file("NOEXT", "");
  host_file(".hidden", "h");
  ASSERT_EQ(mkdir((host + "/SUB").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((host + "/FIFO").c_str(), 0600), 0);  // not a DOS kind of file
  struct row {
    const char* pattern;
    uint8_t mask;
    std::set<std::string> expected;
  } rows[] = {
      {"*.*", 0, {"A.TXT", "B.DOC", "NOEXT"}},
      {"*.*", attr_hidden, {"A.TXT", "B.DOC", "NOEXT", "HIDDEN~1"}},
      {"*.*", attr_directory, {".", "..", "A.TXT", "B.DOC", "NOEXT", "SUB"}},
      {"*.*", attr_directory | attr_hidden | attr_system, {".", "..", "A.TXT", "B.DOC", "NOEXT", "SUB", "HIDDEN~1"}},
      {"*.TXT", attr_directory, {"A.TXT"}},
      {"*", attr_directory, {".", "..", "NOEXT", "SUB"}},  // as on DOS: names without extension
      {"?.*", 0, {"A.TXT", "B.DOC"}},
      {"b.doc", 0, {"B.DOC"}},
      {"S*", attr_directory, {"SUB"}},
      {"Z*.*", 0, {}},
  };
  // Ordinary files are reported under every mask here, while a directory or hidden bit adds that
  // kind. So .hidden, whose alias is HIDDEN~1, is missing under mask 0 and under attr_directory
  // alone. The pattern ?.* leaves out NOEXT because its base is longer than one character.
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " mask " + std::to_string(r.mask));
    EXPECT_EQ(names(search(in_dos(r.pattern), r.mask)), r.expected);
  }
  // The map is not const because the checks below use operator[]. A name the search missed is then
  // added with zeros and fails its comparison instead of stopping the test.
  auto all = search(in_dos("*.*"), attr_directory | attr_hidden);
  EXPECT_EQ(all["A.TXT"].attrib, attr_archive);
  EXPECT_EQ(all["A.TXT"].size, 1u);
  EXPECT_EQ(all["SUB"].attrib, attr_directory);
  // The hidden bit comes from the host's leading dot, and the archive bit is there as on any other
  // regular file.
  EXPECT_EQ(all["HIDDEN~1"].attrib, attr_archive | attr_hidden);
  if (geteuid() != 0) {  // root may write anything, so nothing is read-only to it
    chmod((host + "/A.TXT").c_str(), 0444);
    EXPECT_EQ(search(in_dos("A.TXT"), 0)["A.TXT"].attrib, attr_archive | attr_read_only);
  }
  // Nothing below a root is "." or "..".
  EXPECT_EQ(search("C:\\*.*", attr_directory).count(".."), 0u);
}

TEST_F(files, dates_clamp_to_the_dos_range_and_set_the_host_mtime) {
  host_file("OLD.TXT", "");
  host_file("FAR.TXT", "");
  set_host_mtime(host + "/OLD.TXT", 170000000);     // 1975
  set_host_mtime(host + "/FAR.TXT", 7258118400LL);  // 2200
  auto found = search(in_dos("*.*"), 0);
  // A DOS date holds the year less 1980 in its top seven bits, then four bits of month and five of
  // day. 1975 would be -5, so it must become the first day of the range and midnight instead of
  // wrapping to a late year.
  EXPECT_EQ(found["OLD.TXT"].date, (0 << 9) | (1 << 5) | 1);  // 1980-01-01
  EXPECT_EQ(found["OLD.TXT"].time, 0);
  // Seven bits of year end at 127, which is 2107. A file from 2200 gets the last moment that can
  // be written, with the seconds kept in steps of two, so 29 means 58.
  EXPECT_EQ(found["FAR.TXT"].date, (127 << 9) | (12 << 5) | 31);  // 2107-12-31
  EXPECT_EQ(found["FAR.TXT"].time, (23 << 11) | (59 << 5) | 29);  // 23:59:58

  // 5 March 1998, 14:07:32, set through a handle, survives later writes and the close.
  const uint16_t date = (18 << 9) | (3 << 5) | 5, time = (14 << 11) | (7 << 5) | 16;
  int h = dos_create(in_dos("NEW.TXT").c_str());
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_set_ftime(h, date, time), 0);
  // A host write moves the mtime to the present, so this write comes after the date was set on
  // purpose. The date survives only if the file layer keeps it and sees that it is on the file in
  // the end.
  dos_write(h, "x", 1);
  uint16_t d = 0, t = 0;
  EXPECT_EQ(dos_get_ftime(h, &d, &t), 0);
  EXPECT_EQ(d, date);
  dos_close(h);
  struct stat st {};
  ASSERT_EQ(stat((host + "/NEW.TXT").c_str(), &st), 0);
  // The packed time is local, so the expected value goes through dos_unpack_time and holds in
  // whatever zone the test runs. The time field 16 means 32 seconds, an even number, so nothing is
  // lost in the packing.
  EXPECT_EQ(st.st_mtim.tv_sec, dos_unpack_time(date, time));
  EXPECT_EQ(search(in_dos("NEW.TXT"), 0)["NEW.TXT"].time, time);
}

TEST_F(files, paths_longer_than_79_characters_are_refused) {
  std::string deep = dos;
  while (deep.size() < 79) deep += "\\ABCDEFGH";
  // Each turn of the loop adds nine characters and may pass the limit, so the path is cut back to
  // exactly 79. A cut that ends on a backslash would be folded away as a trailing slash and give
  // 78, hence the X on the next line.
  deep.resize(79);
  if (deep.back() == '\\') deep.back() = 'X';
  EXPECT_EQ(dos_full_path(deep.c_str()), deep);  // 79 is still a path
  std::string over = deep + "Y";
  EXPECT_EQ(dos_full_path(over.c_str()), "");
  EXPECT_EQ(host_path_of(over.c_str()), "");
  // Successful calls need not clear errno, so it is set to 0 first. The value checked below can
  // then only come from this dos_create.
  errno = 0;
  EXPECT_EQ(dos_create(over.c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(dos_mkdir(over.c_str()), -1);
  EXPECT_FALSE(dos_exists(over.c_str()));
  dos_find_data f{};
  EXPECT_NE(dos_find_first((over + "\\*.*").c_str(), 0, &f), 0);
}

TEST_F(files, full_paths_fold_dots_and_refuse_what_is_not_a_path) {
  // The rows with relative names are resolved against the current directory, so it has to be the
  // test's own before the table is run.
  ASSERT_EQ(dos_chdir(dos.c_str()), 0);
  struct row {
    const char* in;
    std::string out;
  } rows[] = {
      {"a.txt", in_dos("A.TXT")},
      {".\\SUB\\..\\b.txt", in_dos("B.TXT")},
      {"\\x\\\\y", "C:\\X\\Y"},
      {"C:/tmp/", "C:\\TMP"},
      {"C:\\..", ""},
      {"C:\\...\\x", ""},
      {"C:\\a\x01", ""},
      {"Q:\\x", ""},  // not mapped
      {"", ""},
  };
  for (int pass = 0; pass < 2; ++pass)  // the kept answers, asked for twice, are the same
    for (const row& r : rows) {
      // The kept form must answer just as the plain one does, refusals included. Q:\x is asked for
      // here while Q: is unmapped, which sets up the check further down that an old refusal does
      // not outlive a new mapping.
      SCOPED_TRACE(r.in);
      EXPECT_EQ(dos_full_path(r.in), r.out);
      EXPECT_EQ(dos_full_path_kept(r.in), r.out);
    }
  // A relative path follows the current directory; an unmapped drive mapped since is seen.
  ASSERT_EQ(mkdir((host + "/SUB").c_str(), 0755), 0);
  ASSERT_EQ(dos_chdir(in_dos("SUB").c_str()), 0);
  // The name a.txt already had an answer from the table, given for another current directory. A
  // kept answer for a relative name must therefore be dropped or told apart when dos_chdir moves.
  EXPECT_EQ(dos_full_path_kept("a.txt"), in_dos("SUB\\A.TXT"));
  setenv("TAQ_DRIVES", ("Q=" + host).c_str(), 1);
  platform_init();
  // This path was refused twice above. Once platform_init has read TAQ_DRIVES again it must
  // resolve, or a drive mapped later would stay unreachable.
  EXPECT_EQ(dos_full_path_kept("Q:\\x"), "Q:\\X");
  unsetenv("TAQ_DRIVES");
  // The variable is removed before the drives are read again, so that Q: does not stay mapped for
  // what follows. The order matters, because platform_init works from the environment as it
  // stands.
  platform_init();
  ASSERT_EQ(dos_chdir(dos.c_str()), 0);
  char cur[80];
  // Here 0 means the current drive, whereas in dos_drive_mapped and dos_set_drive it is A:. The
  // answer comes without drive letter and leading backslash, which is why the next line puts them
  // in front before comparing.
  ASSERT_EQ(dos_get_curdir(0, cur), 0);
  EXPECT_EQ("C:\\" + std::string(cur), dos);
  EXPECT_EQ(dos_current_dir_slash(), dos + "\\");
}

TEST_F(files, taq_drives_maps_further_drives_each_with_its_own_directory) {
  ASSERT_EQ(mkdir((host + "/data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/data/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/floppy").c_str(), 0755), 0);
  // Entries are separated by semicolons, each a letter, an equals sign and a host directory. A
  // small letter and a trailing slash are accepted. An entry without an equals sign is passed
  // over, and so is one for C:, without spoiling its neighbours.
  std::string setting = "d=" + host + "/data/;A=" + host + "/floppy;bogus;C=/nowhere";
  setenv("TAQ_DRIVES", setting.c_str(), 1);
  platform_init();
  // Drives are numbered from 0 for A:, so 3 is D: and 1 is the unmapped B:.
  EXPECT_TRUE(dos_drive_mapped(3));
  EXPECT_TRUE(dos_drive_mapped(0));
  EXPECT_TRUE(dos_drive_is_floppy(0));
  EXPECT_FALSE(dos_drive_mapped(1));
  EXPECT_EQ(host_path_of("C:\\"), "/");  // C: stays the host root
  EXPECT_EQ(host_path_of("D:\\X.TXT"), host + "/data/X.TXT");

  int h = dos_create("D:\\SUB\\NEW.TXT");
  ASSERT_GE(h, 5);
  dos_close(h);
  EXPECT_TRUE(host_has("data/sub/NEW.TXT"));

  const std::string c_dir = dos_current_dir_slash();
  EXPECT_EQ(dos_chdir("D:\\SUB"), 0);
  EXPECT_EQ(dos_current_dir_slash(), c_dir);  // changing D:'s directory leaves the drive
  EXPECT_EQ(dos_set_drive(3), 0);
  EXPECT_EQ(dos_current_dir_slash(), "D:\\SUB\\");
  // A name without a path is looked up in the current directory of the current drive, now D:\SUB,
  // which is data/sub on the host.
  EXPECT_TRUE(dos_exists("NEW.TXT"));
  // Choosing an unmapped drive fails. Going back to C: with number 2 must then find its directory
  // as it was, since each drive remembers its own.
  EXPECT_EQ(dos_set_drive(1), -1);
  EXPECT_EQ(dos_set_drive(2), 0);
  EXPECT_EQ(dos_current_dir_slash(), c_dir);
  EXPECT_GT(dos_free_space(3), 0u);
}

TEST_F(files, handles_read_write_seek_and_refuse_what_is_not_a_file) {
  int h = dos_create(in_dos("DATA.BIN").c_str());
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "0123456789", 10), 10);
  EXPECT_EQ(dos_seek(h, 4, seek_set), 4);
  char two[2];
  EXPECT_EQ(dos_read(h, two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "45");
  // The seek went to 4 and two bytes were read, so the position is 6. The next seek counts from
  // the end, and 10 less 1 gives 9.
  EXPECT_EQ(dos_tell(h), 6);
  EXPECT_EQ(dos_seek(h, -1, seek_end), 9);
  EXPECT_EQ(dos_file_size(h), 10);
  EXPECT_EQ(dos_flush(h), 0);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(dos_read(h, two, 2), -1);  // closed
  EXPECT_EQ(dos_open(in_dos("MISSING.TXT").c_str(), open_read), -1);
  ASSERT_EQ(mkdir((host + "/DIR").c_str(), 0755), 0);
  EXPECT_EQ(dos_open(in_dos("DIR").c_str(), open_read), -1);
  EXPECT_EQ(dos_create(in_dos("DIR").c_str()), -1);
  ASSERT_EQ(mkfifo((host + "/PIPE").c_str(), 0600), 0);
  EXPECT_EQ(dos_open(in_dos("PIPE").c_str(), open_read), -1);  // refused, not waited on
  EXPECT_EQ(dos_create(in_dos("*.TXT").c_str()), -1);
}

// Small reads come from a buffer; seeks inside and outside it, large reads after small
// ones, a copy of the handle and a write all see the bytes at the handle's position.
TEST_F(files, small_reads_seeks_large_reads_and_writes_agree_on_the_position) {
  std::string bytes(100000, '\0');
  // Inside a stretch of 251 bytes the letters repeat only every 26, so a read that is a few bytes
  // off shows. The second term moves the letters on by one for each stretch: bytes 0 and 26 are
  // both 'a', but byte 260, also a multiple of 26, is 'b'.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  host_file("BIG.BIN", bytes);
  enum op { read_small, read_large, seek_to, seek_by, duplicate_read, write_here };
  struct step {
    op what;
    int64_t value;  // count to read or write, or offset
  } steps[] = {
      {read_small, 20},  {read_small, 500},  {seek_to, 16000},   {read_small, 400}, {read_small, 100},
      {seek_to, 70000},  {read_small, 30},   {read_large, 5000}, {read_small, 10},  {seek_by, -20000},
      {read_small, 12},  {duplicate_read, 300}, {read_large, 40000}, {seek_by, 5},   {read_small, 8},
      {write_here, 6},   {read_small, 16},   {seek_to, 99990},   {read_small, 50},  {seek_to, 3},
      {read_large, 1000},
  };
  int h = dos_open(in_dos("BIG.BIN").c_str(), open_read_write);
  ASSERT_GE(h, 5);
  // The position the handle ought to have, kept beside the real one. Together with the bytes
  // string it is the model each step is checked against.
  int64_t at = 0;
  int index = 0;
  for (const step& st : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    switch (st.what) {
      case read_small:
      case read_large: {
        std::string got(static_cast<size_t>(st.value), '\0');
        const int32_t n = dos_read(h, got.data(), static_cast<uint32_t>(st.value));
        // substr stops at the end of the string as a read stops at the end of the file. After the
        // seek to 99990 a read of 50 must therefore return 10.
        const std::string want = bytes.substr(static_cast<size_t>(at), static_cast<size_t>(st.value));
        ASSERT_EQ(n, static_cast<int32_t>(want.size()));
        EXPECT_EQ(got.substr(0, want.size()), want);
        at += n;
        break;
      }
      case seek_to:
        at = st.value;
        EXPECT_EQ(dos_seek(h, static_cast<int32_t>(st.value), seek_set), at);
        break;
      case seek_by:
        at += st.value;
        EXPECT_EQ(dos_seek(h, static_cast<int32_t>(st.value), seek_cur), at);
        break;
      // A copied handle shares its position with the first one on the host. Small reads may have
      // fetched bytes beyond the handle's position, so the copy must start where the caller
      // believes the handle is, not where the host stopped reading.
      case duplicate_read: {
        const int copy = dos_duplicate(h);
        ASSERT_GE(copy, 5);
        std::string got(static_cast<size_t>(st.value), '\0');
        EXPECT_EQ(dos_read(copy, got.data(), static_cast<uint32_t>(st.value)), st.value);
        EXPECT_EQ(got, bytes.substr(static_cast<size_t>(at), static_cast<size_t>(st.value)));
        dos_close(copy);
        at += st.value;  // one host position for both
        EXPECT_EQ(dos_seek(h, static_cast<int32_t>(at), seek_set), at);
        break;
      }
      // The step before this one is a small read that ends at 95365. The six signs must land
      // exactly there even if the host's own position has run ahead to fill the buffer.
      case write_here: {
        const std::string text(static_cast<size_t>(st.value), '#');
        EXPECT_EQ(dos_write(h, text.data(), static_cast<uint32_t>(text.size())), st.value);
        // The model is changed as well, so later reads and the final look at the host file expect
        // the new bytes.
        bytes.replace(static_cast<size_t>(at), text.size(), text);
        at += st.value;
        break;
      }
    }
    // The position is asked for after every step, so a mismatch is reported at the step that
    // caused it and not at a later read.
    EXPECT_EQ(dos_tell(h), at);
  }
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(host_content("BIG.BIN"), bytes);
}

// More handles open at once than one block of the handle table holds, some given back
// and taken again, while other threads read through handles opened before them: each
// handle stays its own file, a closed one is refused, and numbers are taken again.
TEST_F(files, many_handles_open_at_once_each_reach_their_own_file) {
  const int shared = dos_create(in_dos("SHARED.BIN").c_str());
  ASSERT_GE(shared, 5);
  const std::string shared_bytes(4096, 'S');
  ASSERT_EQ(dos_write(shared, shared_bytes.data(), 4096), 4096);
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      // Each thread has its own buffer, and dos_read_at is given the offset, so the threads can
      // share one handle without moving a common position. Bytes 100 to 163 lie well inside the
      // 4096 that were written.
      char buffer[64];
      while (!done.load())
        if (dos_read_at(shared, 100, buffer, sizeof buffer) != 64 || buffer[0] != 'S') ++bad_reads;
    });
  std::vector<int> handles;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    const int h = dos_create(in_dos(name).c_str());
    ASSERT_GE(h, 5) << name;
    // Each file contains its own name, so a handle that reaches another file is found out by what
    // it reads.
    ASSERT_EQ(dos_write(h, name.data(), static_cast<uint32_t>(name.size())), static_cast<int32_t>(name.size()));
    handles.push_back(h);
  }
  // A copy is sorted, because the place of a handle in the original vector tells which file it
  // belongs to.
  std::vector<int> sorted = handles;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());  // no number twice
  for (size_t i = 0; i < handles.size(); i += 2) EXPECT_EQ(dos_close(handles[i]), 0);
  char byte = 0;
  // This has to be asked before anything is opened again. Once the number is given out anew it
  // would be a valid handle.
  EXPECT_EQ(dos_read(handles[0], &byte, 1), -1);  // closed
  for (size_t i = 0; i < handles.size(); i += 2) {
    handles[i] = dos_open(in_dos("F" + std::to_string(i) + ".TXT").c_str(), open_read);
    ASSERT_GE(handles[i], 5);
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string name = "F" + std::to_string(i) + ".TXT";
    char text[16] = {};
    // The handles with odd index are still at the end of what they wrote, so they must go back to
    // the start. Those opened again begin there anyway.
    ASSERT_EQ(dos_seek(handles[i], 0, seek_set), 0);
    ASSERT_EQ(dos_read(handles[i], text, static_cast<uint32_t>(name.size())), static_cast<int32_t>(name.size()));
    EXPECT_EQ(std::string(text, name.size()), name);
    EXPECT_EQ(dos_close(handles[i]), 0);
  }
  done = true;
  // The readers are stopped and joined before the shared handle is closed, as a read through a
  // closed handle would be counted among the bad ones.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(dos_close(shared), 0);
}

TEST_F(files, delete_rename_mkdir_and_exists_keep_the_listing_current) {
  host_file("OLD.TAQ", "old");
  host_file("TAQ_1890.)1(", "new");
  EXPECT_TRUE(dos_exists(in_dos("old.taq").c_str()));
  EXPECT_EQ(names(search(in_dos("*.*"), 0)), (std::set<std::string>{"OLD.TAQ", "TAQ_1890.)1("}));
  EXPECT_EQ(dos_rename(in_dos("TAQ_1890.)1(").c_str(), in_dos("OLD.TAQ").c_str()), 0);  // replaces
  EXPECT_EQ(host_content("OLD.TAQ"), "new");
  EXPECT_EQ(dos_sync_dir(in_dos("OLD.TAQ").c_str()), 0);
  chmod((host + "/OLD.TAQ").c_str(), 0640);
  int h = dos_create(in_dos("TEMP.)1(").c_str());
  dos_close(h);
  EXPECT_EQ(dos_copy_permissions(in_dos("OLD.TAQ").c_str(), in_dos("TEMP.)1(").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat((host + "/TEMP.)1(").c_str(), &st), 0);
  // The mask removes the file type from st_mode and leaves the permission bits. 0640 can only have
  // come from OLD.TAQ, which was given it just above.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dos_delete(in_dos("TEMP.)1(").c_str()), 0);
  // The listing now has to reflect a rename over an existing file, a creation and a deletion made
  // by the program itself, with no entry left from any of them.
  EXPECT_EQ(names(search(in_dos("*.*"), 0)), std::set<std::string>{"OLD.TAQ"});
  EXPECT_EQ(dos_mkdir(in_dos("NEWDIR").c_str()), 0);
  EXPECT_EQ(dos_mkdir(in_dos("NEWDIR").c_str()), -1);
  EXPECT_TRUE(dos_exists(in_dos("NEWDIR").c_str()));
  EXPECT_EQ(dos_delete(in_dos("OLD.TAQ").c_str()), 0);
  EXPECT_FALSE(dos_exists(in_dos("OLD.TAQ").c_str()));
  EXPECT_EQ(names(search(in_dos("*.*"), attr_directory)), (std::set<std::string>{".", "..", "NEWDIR"}));
  // A host file made behind the program's back is seen at the next look.
  host_file("LATE.TXT", "");
  EXPECT_EQ(names(search(in_dos("*.*"), 0)), std::set<std::string>{"LATE.TXT"});
}

TEST_F(files, many_files_in_one_directory_keep_their_names) {
  for (int i = 0; i < 300; ++i) host_file("a long name number " + std::to_string(i) + ".txt", std::to_string(i));
  auto first = search(in_dos("*.TXT"), 0);
  // The map is keyed by name, so 300 entries mean that no two of these files, whose long names all
  // begin alike, were given the same alias.
  ASSERT_EQ(first.size(), 300u);
  // New files change the directory after its aliases were handed out. The names collected in the
  // first search must still be good afterwards.
  for (int i = 0; i < 50; ++i) {
    int h = dos_create(in_dos("F" + std::to_string(i) + ".DAT").c_str());
    ASSERT_GE(h, 5);
    dos_close(h);
  }
  EXPECT_EQ(search(in_dos("*.TXT"), 0).size(), 300u);
  EXPECT_EQ(search(in_dos("*.DAT"), 0).size(), 50u);
  // Every alias opens a distinct file.
  std::set<std::string> contents;
  // The names come from the search made before the 50 creations. Each file contains its own
  // number, so two aliases leading to one file would leave fewer than 300 different contents.
  for (const auto& [name, entry] : first) contents.insert(read_all(in_dos(name)));
  EXPECT_EQ(contents.size(), 300u);
}

TEST_F(files, create_below_refuses_symbolic_links) {
  ASSERT_EQ(mkdir((host + "/out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/out/real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/elsewhere").c_str(), 0755), 0);
  host_file("elsewhere/victim.txt", "keep");
  ASSERT_EQ(symlink((host + "/elsewhere").c_str(), (host + "/out/LINKDIR").c_str()), 0);
  ASSERT_EQ(symlink((host + "/elsewhere/victim.txt").c_str(), (host + "/out/LINK.TXT").c_str()), 0);
  // The base is an ordinary DOS path, and the rows are names below it. No part of such a name may
  // be a link, and a parent step, a leading backslash, a drive letter or an empty part is refused
  // as malformed.
  const std::string base = in_dos("OUT");
  struct row {
    const char* relative;
    int expected_errno;  // 0: created
  } rows[] = {
      {"REAL\\A.TXT", 0},       {"B.TXT", 0},          {"LINKDIR\\VICTIM.TXT", ELOOP},
      {"LINK.TXT", ELOOP},      {"..\\X.TXT", EINVAL}, {"\\X.TXT", EINVAL},
      {"C:X.TXT", EINVAL},      {"REAL\\\\X", EINVAL}, {"NODIR\\X.TXT", ENOENT},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.relative);
    errno = 0;
    int h = dos_create_below(base.c_str(), r.relative);
    if (r.expected_errno == 0) {
      ASSERT_GE(h, 5);
      EXPECT_EQ(dos_write(h, "x", 1), 1);
      dos_close(h);
    } else {
      EXPECT_EQ(h, -1);
      EXPECT_EQ(errno, r.expected_errno);
    }
  }
  EXPECT_EQ(host_content("out/real/A.TXT"), "x");
  // Following LINK.TXT would have emptied this file, and following LINKDIR could have emptied it
  // too or made a capital twin beside it. So both the content and the absence of the twin are
  // checked.
  EXPECT_EQ(host_content("elsewhere/victim.txt"), "keep");
  EXPECT_FALSE(host_has("elsewhere/VICTIM.TXT"));

  EXPECT_EQ(dos_mkdir_below(base.c_str(), "REAL\\NEW"), 0);
  EXPECT_TRUE(host_has("out/real/NEW"));
  errno = 0;
  EXPECT_EQ(dos_mkdir_below(base.c_str(), "REAL\\NEW"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dos_mkdir_below(base.c_str(), "LINKDIR\\NEW"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(dos_mkdir_below(base.c_str(), "LINKDIR"), -1);
  // A plain host mkdir on a name held by a link fails with EEXIST. Here the link itself is
  // reported, so the caller does not take the name for a directory it could go on to use.
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(host_has("elsewhere/NEW"));
}

TEST_F(files, injected_write_and_rename_faults) {
  int h = dos_create(in_dos("F.BIN").c_str());
  ASSERT_GE(h, 5);
  // The count starts at this call, so the first write below goes through and the second fails. The
  // fault is then used up, which the third write shows.
  fault_fail_nth_write(2, ENOSPC);
  EXPECT_EQ(dos_write(h, "aaaa", 4), 4);
  errno = 0;
  EXPECT_EQ(dos_write(h, "bbbb", 4), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(dos_write(h, "cccc", 4), 4);  // one failure only

  // Six bytes are left and short writes are allowed. The first four fit, the next write manages
  // two of its four, and the one after that manages none.
  fault_limit_writes(6, true, ENOSPC);
  EXPECT_EQ(dos_write(h, "dddd", 4), 4);
  EXPECT_EQ(dos_write(h, "eeee", 4), 2);
  EXPECT_EQ(dos_write(h, "ffff", 4), 0);
  // With short writes turned off, four bytes that do not fit in one are refused as a whole and
  // nothing of them reaches the file.
  fault_limit_writes(1, false, ENOSPC);
  EXPECT_EQ(dos_write(h, "gggg", 4), -1);
  faults_reset();
  EXPECT_EQ(dos_write(h, "h", 1), 1);
  dos_close(h);
  // The bytes add up to aaaa, cccc, dddd, two of the e's and the last h. The failed writes have
  // left no gap and no trace.
  EXPECT_EQ(host_content("F.BIN"), "aaaaccccddddeeh");

  fault_fail_next_rename(EACCES);
  EXPECT_EQ(dos_rename(in_dos("F.BIN").c_str(), in_dos("G.BIN").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(dos_rename(in_dos("F.BIN").c_str(), in_dos("G.BIN").c_str()), 0);
  EXPECT_TRUE(host_has("G.BIN"));
}

namespace {
// The handler is installed as a bare function and is handed no object of the test's, so what it
// was called with is kept at namespace scope.
std::vector<std::pair<int, critical_error_code>> handler_calls;
critical_answer retry_once(int drive, critical_error_code code) {
  handler_calls.emplace_back(drive, code);
  // The call is recorded first, so a size of 1 means the first call since the list was cleared.
  // Later calls must answer fail: an injected rename fault strikes once, and a retry would succeed
  // and hide the failure the rows look for.
  return handler_calls.size() == 1 ? critical_retry : critical_fail;
}
}  // namespace

TEST_F(files, host_failures_dos_raised_as_critical_reach_the_handler) {
  // The list outlives a single run of the test, and calls left in it would make the handler refuse
  // the first retry.
  handler_calls.clear();
  set_critical_handler(retry_once);
  int h = dos_create(in_dos("F.BIN").c_str());
  ASSERT_GE(h, 5);
  fault_fail_nth_write(1, EROFS);
  EXPECT_EQ(dos_write(h, "ab", 2), 2);  // retried after the handler's answer
  ASSERT_EQ(handler_calls.size(), 1u);
  // Drive 2 is C:, counted from A: as 0, and the host's EROFS reaches the handler as write
  // protection.
  EXPECT_EQ(handler_calls[0], std::make_pair(2, critical_write_protect));

  fault_fail_nth_write(1, ENOSPC);  // a full disk is an ordinary failure
  EXPECT_EQ(dos_write(h, "cd", 2), -1);
  EXPECT_EQ(handler_calls.size(), 1u);
  dos_close(h);

  struct row {
    int host_errno;
    critical_error_code code;
  } rows[] = {{EIO, critical_general_failure}, {ENODEV, critical_not_ready}, {ENOMEDIUM, critical_not_ready},
              {ENXIO, critical_not_ready}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.host_errno);
    fault_fail_next_rename(r.host_errno);
    // The failed rename leaves F.BIN under its old name, so each row can use the same file again.
    EXPECT_EQ(dos_rename(in_dos("F.BIN").c_str(), in_dos("G.BIN").c_str()), -1);  // the handler fails it
    EXPECT_EQ(handler_calls.back().second, r.code);
  }
  set_critical_handler(nullptr);
  // Without a handler the answer is false, so even an error of the critical kind comes back as an
  // ordinary failure.
  EXPECT_FALSE(critical_error_raised(2, EIO));
}

TEST_F(files, host_changes_between_listings_are_seen_at_once) {
  // Quick successive changes share a clock tick and often an mtime.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    host_file("F" + std::to_string(i) + ".TXT", "");
    // The first search must notice the file just made. The second, with nothing changed in
    // between, must not lose or repeat an entry if it is answered from a kept listing.
    EXPECT_EQ(search(in_dos("*.TXT"), 0).size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(search(in_dos("*.TXT"), 0).size(), static_cast<size_t>(i + 1));
  }
  std::filesystem::remove(host + "/F3.TXT");
  EXPECT_EQ(search(in_dos("*.TXT"), 0).count("F3.TXT"), 0u);
  EXPECT_FALSE(dos_exists(in_dos("F3.TXT").c_str()));
}

TEST_F(files, an_alias_in_use_stays_with_its_entry_when_others_add_names) {
  // Other programs create files in busy directories such as /tmp while we run: an alias
  // already handed out must keep naming the same host entry.
  host_file("report for march.txt", "mar");
  EXPECT_EQ(read_all(in_dos("REPORT~1.TXT")), "mar");
  host_file("report for april.txt", "apr");  // sorts first: a fresh numbering would move ~1
  EXPECT_EQ(read_all(in_dos("REPORT~1.TXT")), "mar");
  EXPECT_EQ(read_all(in_dos("REPORT~2.TXT")), "apr");
  EXPECT_EQ(dos_path_of_host(host + "/report for march.txt"), in_dos("REPORT~1.TXT"));
}

TEST_F(files, temporary_files_get_unique_private_names_beside_their_target) {
  std::set<std::string> made;
  for (int i = 0; i < 50; ++i) {
    char temp[80] = {};
    int h = dos_create_temp(in_dos("ARC.TAQ").c_str(), temp);
    ASSERT_GE(h, 0);
    std::string path = temp;
    EXPECT_EQ(path.rfind(dos, 0), 0u) << path;  // in the archive's directory
    std::string name = path.substr(path.rfind('\\') + 1);
    EXPECT_TRUE(is_temporary_name(name.c_str())) << name;
    // The files are closed but not deleted, so the directory fills with temporary names and each
    // new one must avoid all before it. insert reports false for a name that came up twice.
    EXPECT_TRUE(made.insert(name).second) << name;
    struct stat st {};
    ASSERT_EQ(stat((host + "/" + name).c_str(), &st), 0);
    // Only the owner may read or write the file, so unfinished contents are not open to other
    // users of a shared directory.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    dos_close(h);
  }
}

TEST_F(files, temporary_files_never_go_through_links_planted_at_their_names) {
  // Another user plants links where a temporary file might be made: one to a file
  // that must not be written, one that leads nowhere (creating it would make the file).
  host_file("victim", "precious");
  ASSERT_EQ(symlink((host + "/victim").c_str(), (host + "/TQAAAAAA.)1(").c_str()), 0);
  ASSERT_EQ(symlink((host + "/planted").c_str(), (host + "/TQBBBBBB.)1(").c_str()), 0);
  // Makes these two stems the ones to be tried, so that creation is certain to run into both links
  // and has to move on to a further name.
  fault_temporary_stems({"AAAAAA", "BBBBBB"});
  char temp[80] = {};
  const int h = dos_create_temp(in_dos("ARC.TAQ").c_str(), temp);
  faults_reset();
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_write(h, "new", 3), 3);
  dos_close(h);
  const std::string name = std::string(temp).substr(std::string(temp).rfind('\\') + 1);
  EXPECT_NE(name, "TQAAAAAA.)1(");
  EXPECT_NE(name, "TQBBBBBB.)1(");
  EXPECT_EQ(host_content("victim"), "precious");
  // lstat looks at the name itself, so its failure shows that nothing was made where the second
  // link points. For the planted names it shows that the links are still there and were not
  // replaced by files.
  struct stat st {};
  EXPECT_NE(lstat((host + "/planted").c_str(), &st), 0);
  for (const char* link : {"/TQAAAAAA.)1(", "/TQBBBBBB.)1("}) {
    ASSERT_EQ(lstat((host + link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
}

TEST_F(files, lock_is_exclusive_between_open_files_until_closed) {
  host_file("ARC.TAQ", "archive");
  const int first = dos_open(in_dos("ARC.TAQ").c_str(), open_read);
  const int second = dos_open(in_dos("ARC.TAQ").c_str(), open_read);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_EQ(dos_lock(first, 0), 0);
  // Both handles belong to one process and still exclude each other, so the lock goes with the
  // open file. A lock held by the process as a whole would have let the second one through.
  EXPECT_EQ(dos_lock(second, 50), -1);  // waits, then gives up
  EXPECT_EQ(errno, EWOULDBLOCK);
  dos_close(first);
  EXPECT_EQ(dos_lock(second, 0), 0);
  dos_close(second);
}

TEST_F(files, same_file_notices_a_name_replaced_or_removed_since_the_open) {
  host_file("ARC.TAQ", "old");
  host_file("NEW.TAQ", "new");
  const int h = dos_open(in_dos("ARC.TAQ").c_str(), open_read);
  const int again = dos_open(in_dos("ARC.TAQ").c_str(), open_read);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(dos_same_file(h, in_dos("ARC.TAQ").c_str()));
  EXPECT_TRUE(dos_same_open_file(h, again));
  // The rename is done on the host behind the program's back. The handle stays on the old file
  // while the name now leads to another, which only a comparison of the files themselves can tell.
  ASSERT_EQ(std::rename((host + "/NEW.TAQ").c_str(), (host + "/ARC.TAQ").c_str()), 0);
  EXPECT_FALSE(dos_same_file(h, in_dos("ARC.TAQ").c_str()));
  ASSERT_EQ(std::remove((host + "/ARC.TAQ").c_str()), 0);
  // A name that is gone counts as a different file, so the caller gets a plain no in this case as
  // well.
  EXPECT_FALSE(dos_same_file(h, in_dos("ARC.TAQ").c_str()));
  dos_close(h);
  dos_close(again);
}

TEST_F(files, rename_new_never_replaces_a_file) {
  host_file("A.TMP", "first");
  host_file("B.TMP", "second");
  ASSERT_EQ(dos_rename_new(in_dos("A.TMP").c_str(), in_dos("ARC.TAQ").c_str()), 0);
  EXPECT_EQ(host_content("ARC.TAQ"), "first");
  // dos_rename replaces an existing target, as an earlier test relies on. This call must refuse it
  // and leave both files as they were, so the caller can try another name.
  EXPECT_EQ(dos_rename_new(in_dos("B.TMP").c_str(), in_dos("ARC.TAQ").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(host_content("ARC.TAQ"), "first");
  EXPECT_EQ(host_content("B.TMP"), "second");
}

TEST_F(files, searches_tell_links_and_name_the_links_that_lead_nowhere) {
  ASSERT_EQ(mkdir((host + "/real").c_str(), 0755), 0);
  host_file("file.txt", "x");
  ASSERT_EQ(symlink("real", (host + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (host + "/filelink").c_str()), 0);
  ASSERT_EQ(symlink("missing", (host + "/broken").c_str()), 0);
  std::map<std::string, bool> links;
  dos_find_data f{};
  for (int r = dos_find_first(in_dos("*.*").c_str(), attr_directory, &f); r == 0; r = dos_find_next(&f))
    links[f.name] = f.link;
  // Links appear with the attributes of what they lead to, so DIRLINK turns up among the
  // directories and the flag is what tells it from a real one. The link that leads nowhere is
  // missing from the search.
  EXPECT_EQ(links, (std::map<std::string, bool>{{".", false},        {"..", false},      {"DIRLINK", true},
                                                {"FILE.TXT", false}, {"FILELINK", true}, {"REAL", false}}));
  // Broken links are given in the host's spelling, since the search has no DOS entry for them.
  EXPECT_EQ(dos_broken_links(dos.c_str()), std::vector<std::string>{"broken"});
  if (geteuid() != 0) {  // root reads any directory
    ASSERT_EQ(chmod((host + "/real").c_str(), 0), 0);
    // A directory that may not be read gives EACCES, while one without a match gives ENOENT. A
    // caller can thus tell a refusal from an empty result.
    EXPECT_EQ(dos_find_first(in_dos("REAL\\*.*").c_str(), 0, &f), -1);
    EXPECT_EQ(errno, EACCES);
  }
  EXPECT_EQ(dos_find_first(in_dos("*.XYZ").c_str(), 0, &f), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A walk going down through the search that met a directory finds, opens and refuses
// what a search by the directory's path does.
TEST_F(files, a_search_below_a_found_directory_finds_what_its_path_finds) {
  ASSERT_EQ(mkdir((host + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((host + "/sub/inner").c_str(), 0755), 0);
  host_file("sub/a.txt", "alpha");
  host_file("sub/Long Name.text", "long");
  host_file("sub/b.dat", "beta");
  ASSERT_EQ(symlink("missing", (host + "/sub/broken.txt").c_str()), 0);
  struct row {
    const char* pattern;  // below SUB
    uint8_t mask;
  } rows[] = {{"*.*", attr_directory}, {"*.TXT", 0}, {"LONGNA~1.TEX", 0}, {"*.XYZ", 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.pattern);
    const std::string pattern = in_dos("SUB\\") + r.pattern;
    // This search stays open while the one below it runs, because dos_find_first_in goes down from
    // the entry it last reported. It must therefore stand on SUB, which the next check makes sure
    // of.
    dos_find_data top{};
    ASSERT_EQ(dos_find_first(in_dos("S*.*").c_str(), attr_directory, &top), 0);
    ASSERT_STREQ(top.name, "SUB");
    std::map<std::string, found_entry> below;
    std::map<std::string, std::string> read;
    dos_find_data f{};
    int rc = dos_find_first_in(&top, pattern.c_str(), r.mask, &f);
    if (rc != 0) {
      // Only the *.XYZ row comes this way. LONGNA~1.TEX does match: Long Name.text loses its
      // space, is cut to six letters and a number, and keeps three letters of its extension.
      EXPECT_EQ(errno, ENOENT);
    }
    for (; rc == 0; rc = dos_find_next(&f)) {
      below[f.name] = {f.attrib, f.date, f.time, f.size};
      // The dot entries and INNER have no bytes to read, so only files are opened through what the
      // search found.
      if (f.attrib & attr_directory) continue;
      const int h = dos_open_found(&f, open_read);
      char bytes[16] = {};
      // The buffer starts as zeros and the contents are shorter than 16 bytes, so it can be used
      // as a string. A file that could not be read gets a marker, which then fails the comparison
      // with read_all.
      read[f.name] = h >= 0 && dos_read(h, bytes, sizeof bytes) > 0 ? bytes : "<unread>";
      if (h >= 0) dos_close(h);
    }
    EXPECT_EQ(names(below), names(search(pattern, r.mask)));
    for (const auto& [name, bytes] : read) EXPECT_EQ(bytes, read_all(in_dos("SUB\\" + name))) << name;
    EXPECT_EQ(dos_broken_links_in(&top, in_dos("SUB").c_str()), std::vector<std::string>{"broken.txt"});
    dos_find_close(&top);
    // The search that met SUB is gone: the path is resolved instead.
    EXPECT_EQ(dos_find_first_in(&top, pattern.c_str(), r.mask, &f) == 0, !below.empty());
    // This find was not walked to its end, so if it succeeded its search is still open and must be
    // closed. The loops above run until dos_find_next fails instead.
    if (f.search) dos_find_close(&f);
  }
  // A pattern whose full path passes 79 characters is refused as a search by path is.
  std::string deep = in_dos("SUB");
  while (deep.size() < 80) deep += "\\ABCDEFGH";
  dos_find_data top{}, f{};
  ASSERT_EQ(dos_find_first(in_dos("S*.*").c_str(), attr_directory, &top), 0);
  errno = 0;
  EXPECT_EQ(dos_find_first_in(&top, (deep + "\\*.*").c_str(), 0, &f), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  dos_find_close(&top);
}

TEST_F(files, only_the_programs_own_temporary_names_count_as_temporary) {
  struct row { const char* name; bool temporary; };
  // A temporary name is TQ, six capitals or digits and the extension )1(, or the TAQ_ form in the
  // first row. The others each break one part: the extension, the length, the prefix or the case.
  // dos_discard_below accepts only such names, so a looser rule would let it remove a user's file.
  for (const row& r : {row{"TAQ_1890.)1(", true}, row{"TQ0Z9A7B.)1(", true}, row{"TQ0Z9A7B.TAQ", false},
                       row{"TQ0Z9A7.)1(", false}, row{"XQ0Z9A7B.)1(", false}, row{"TQ0z9a7b.)1(", false}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(is_temporary_name(r.name), r.temporary);
  }
}
