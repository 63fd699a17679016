// Tests of the listing commands: the exact console lines of both forms and their figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "platform/dos_paths.h"
#include "platform/video.h"
#include "screen_watch.h"
#include "test_archive_writer.h"

using namespace test_archive;

namespace {

// Everything the listing shows, in order: console rows as they are finished and what
// goes to standard output, both as the host sees them (UTF-8, LF).
std::string transcript;

// Finished rows arrive without a line end, so one is added here; capture_output adds none and
// keeps the bytes as they come, line ends included.
void capture_line(const std::string& text) { transcript += host_text(text.data(), text.size()) + "\n"; }
// Progress text is dropped, so the expected strings hold nothing but finished rows and standard
// output.
void capture_progress(const std::string&) {}
void capture_output(const char* bytes, size_t count) { transcript += host_text(bytes, count); }
void ignore() {}
void ignore_finish(bool) {}
// The functions go in by position, so their order here must follow the members of presenter_ops.
const presenter_ops capture_presenter = {capture_line, capture_progress, capture_output,
                                         ignore,       ignore,           ignore_finish};

// 78 columns wide but 234 bytes long, as U+2500 takes three bytes in UTF-8. It can be compared
// directly because the transcript is UTF-8 too.
std::string separator() {
  std::string line;
  for (int i = 0; i < 78; ++i) line += "\u2500";
  return line + "\n";
}

const std::string short_heading =
    " Name                Size      Packed     Ratio     Date      Time    CRC-32\n";
const std::string verbose_heading =
    " Name                                          Size    Packed  Ratio  CRC-32\n";

// Each test writes an archive, lists it through the capturing presenter and compares the whole
// transcript, so a change of a single blank in the output fails.
class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform is set up once per process, while the state below is reset before each test.
    static bool initialised = false;
    if (!initialised) platform_init();
    initialised = true;
    catalogue_reset();
    video_reset();
    // Also sets the look counter and stop_at_look back to 0, so a test that wants an abort must
    // set it after SetUp.
    screen_watch::start();
    presenter_install(&capture_presenter);
    transcript.clear();
  }
  void TearDown() override {
    catalogue_reset();
    screen_watch::stop();
    // The presenter is a global pointer; taking it out keeps later tests in the same process from
    // writing to this transcript.
    presenter_install(nullptr);
  }

  // Lists `entries` in the form of `command` and returns what was shown.
  std::string list(const std::vector<entry_spec>& entries, char command, const header_spec& h = {}) {
    // Each call writes T.TAQ again, which is why that name stands in the expected totals lines.
    // The transcript is not cleared here, so a test that lists twice must clear it in between.
    const std::string path = dir_.write("T.TAQ", make_archive(entries, h));
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. It holds for the
    // damaged header as well: opening succeeds and the listing is what refuses it.
    EXPECT_EQ(open_archive(path.c_str()), 1);
    list_archive(command);
    presenter_finish(false);
    return transcript;
  }

  // The whole listing around the given entry lines and totals line.
  static std::string framed(bool short_form, const std::vector<std::string>& rows,
                            const std::string& totals) {
    // With no rows the two separators stand directly under each other, as for the empty archive.
    std::string out = "\n" + (short_form ? short_heading : verbose_heading) + separator();
    for (const std::string& r : rows) out += r + "\n";
    return out + separator() + totals + "\n";
  }

  temp_dir dir_;
};

// The figures follow from length 400 and size 1000: 400 * 1000 / 1001 = 399 gives 39.9% on the
// line, and 400 * 100 / 1001 = 39 gives 39% in the totals.
entry_spec report_entry() {
  entry_spec e;
  e.name = "DATA\\SUB\\REPORT.TXT";
  e.size = 1000;
  e.raw_length = true;
  e.entry_length = 400;
  // 20 header bytes, 19 name bytes and 361 packed bytes make up the 400 of the length field, so an
  // entry written after this one starts where the field says.
  e.packed = 400 - 20 - 19;
  e.date = dos_date(1998, 3, 5);
  // DOS time counts in steps of two seconds, so an even number comes back unchanged.
  e.time = dos_time(14, 7, 32);
  e.crc = 0x1234ABCD;
  return e;
}

// Golden lines below were produced with the listing's printf formats applied by hand
// (Python's % operator with the same widths).
TEST_F(Listing, TwelveByteArchive) {
  // The archive is a bare header. Both sums are 0, and the divisor of size + 1 keeps the ratio at
  // 0%.
  EXPECT_EQ(list({}, 'l'), framed(true, {}, " T.TAQ                  0           0         0%, 0 files"));
  transcript.clear();
  EXPECT_EQ(list({}, 'v'),
            framed(false, {}, " T.TAQ                                            0         0     0%, 0 files"));
}

TEST_F(Listing, ShortAndVerboseForms) {
  struct row {
    char command;
    bool short_form;
  };
  // The letter x stands for any other command: l and L give the short form, the rest the verbose
  // one. The short form drops the directory and shows date and time; the verbose form keeps the
  // full stored name.
  for (const row& r : {row{'l', true}, row{'L', true}, row{'v', false}, row{'V', false}, row{'x', false}}) {
    SCOPED_TRACE(r.command);
    transcript.clear();
    const std::string line =
        r.short_form ? " REPORT.TXT          1000         400      39.9%  05-03-98  14-07-32  1234ABCD"
                     : " DATA\\SUB\\REPORT.TXT                           1000       400  39.9% 1234ABCD";
    const std::string totals =
        r.short_form ? " T.TAQ               1000         400        39%, 1 files"
                     : " T.TAQ                                         1000       400    39%, 1 files";
    EXPECT_EQ(list({report_entry()}, r.command), framed(r.short_form, {line}, totals));
  }
}

TEST_F(Listing, EntryFigures) {
  struct row {
    const char* label;
    entry_spec entry;
    const char* line;    // short form
    const char* totals;
  };
  auto entry = [](const char* name, uint32_t size, uint32_t length, uint16_t date) {
    entry_spec e;
    e.name = name;
    e.size = size;
    e.raw_length = true;
    e.entry_length = length;
    // Real packed bytes are written just for small lengths: 150 with BIG.BIN gives 123. Huge
    // lengths get none, so no multi-megabyte file is built, and the first test keeps the unsigned
    // subtraction from wrapping.
    e.packed = length > 20 + e.name.size() && length < 100000 ? length - 20 - static_cast<uint32_t>(e.name.size()) : 0;
    e.date = date;
    e.time = 0;
    return e;
  };
  const uint16_t oct97 = dos_date(1997, 10, 17);
  // Line ratio is length * 1000 / (size + 1), totals ratio length * 100 / (size + 1), both rounded
  // down. For BIG.ISO, 60,000,000,000 / 200,000,001 = 299, shown as 29.9%.
  const std::vector<row> rows = {
      // r = 150,000 / 101 = 1485: percent capped at 100, tenths from r, packed shown as size.
      {"stored larger than itself", entry("BIG.BIN", 100, 150, dos_date(2003, 1, 1)),
       " BIG.BIN              100         100     100.5%  01-01-03  00-00-00  00000000",
       " T.TAQ                100         150       100%, 1 files"},
      // Exact: 5,000,000,000 / 6,000,001 = 833 (32 bits wrapped the product to 11.7%).
      {"entry product past 32 bits", entry("WRAP", 6000000, 5000000, oct97),
       " WRAP             6000000     5000000      83.3%  17-10-97  00-00-00  00000000",
       " T.TAQ            6000000     5000000        83%, 1 files"},
      // 3,000,000,000 / 40,000,001 = 74 (the signed 32-bit product read negative: 100%).
      {"total product past 31 bits", entry("NEG", 40000000, 30000000, oct97),
       " NEG             40000000    30000000      74.9%  17-10-97  00-00-00  00000000",
       " T.TAQ           40000000    30000000        74%, 1 files"},
      // A 200 MB file packed to 60 MB: 29.9% and 29%, where 32 bits gave 2.0% and 100%.
      {"a 200 MB file", entry("BIG.ISO", 200000000, 60000000, oct97),
       " BIG.ISO        200000000    60000000      29.9%  17-10-97  00-00-00  00000000",
       " T.TAQ          200000000    60000000        29%, 1 files"},
      // 4 GiB - 1 is printed unsigned, and its + 1 does not wrap to a zero divisor.
      {"the largest size", entry("F", 0xFFFFFFFFu, 25, oct97),
       " F              4294967295          25       0.0%  17-10-97  00-00-00  00000000",
       " T.TAQ          4294967295          25         0%, 1 files"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    transcript.clear();
    EXPECT_EQ(list({r.entry}, 'l'), framed(true, {r.line}, r.totals));
  }
}

TEST_F(Listing, SeveralEntriesAndTheirTotals) {
  entry_spec big;
  big.name = "BIG.BIN";
  big.size = 100;
  // Without raw_length the writer adds 20 + 7 itself, giving length 150. The line shows packed
  // capped at 100, yet the totals add the real 150.
  big.packed = 150 - 20 - 7;
  big.date = dos_date(2003, 1, 1);
  std::vector<entry_spec> entries = {report_entry(), big};
  // stored 550, unpacked 1100: 55,000 / 1,101 = 49.
  EXPECT_EQ(list(entries, 'l'),
            framed(true,
                   {" REPORT.TXT          1000         400      39.9%  05-03-98  14-07-32  1234ABCD",
                    " BIG.BIN              100         100     100.5%  01-01-03  12-00-00  00000000"},
                   " T.TAQ               1100         550        49%, 2 files"));
}

TEST_F(Listing, CommentEntryListedLikeAnyOther) {
  entry_spec comment;
  comment.name = "COMMENT";
  comment.size = 10;
  comment.packed = 2;  // entry length 29: r = 29,000 / 11 = 2636
  // The header's comment flag does not hide the entry. From 2636 the percent 263 is capped at 100
  // and the last digit gives .6.
  EXPECT_EQ(list({comment}, 'v', {.commented = 1}),
            framed(false,
                   {" COMMENT                                         10        10 100.6% 00000000"},
                   " T.TAQ                                           10        29   100%, 1 files"));
}

TEST_F(Listing, DamagedHeaderPrintsNothing) {
  EXPECT_EQ(list({report_entry()}, 'l', {.break_check = true}), "");
  // The refused archive is not left open.
  EXPECT_EQ(archive_state.file, -1);
}

TEST_F(Listing, DamagedEntryEndsTheTable) {
  entry_spec bad = report_entry();
  bad.break_check = true;
  // The third entry is intact but lies behind the damaged one, so it is neither listed nor
  // counted.
  EXPECT_EQ(list({report_entry(), bad, report_entry()}, 'l'),
            framed(true,
                   {" REPORT.TXT          1000         400      39.9%  05-03-98  14-07-32  1234ABCD"},
                   " T.TAQ               1000         400        39%, 1 files"));
}

TEST_F(Listing, AbortStillPrintsTheTotals) {
  // Must be set before list(), as the looks are counted while it runs. The first look passes, so
  // one row is out before the stop.
  screen_watch::watch.stop_at_look = 2;  // a key at the second entry's poll, then "Cancel"
  EXPECT_EQ(list({report_entry(), report_entry(), report_entry()}, 'l'),
            framed(true,
                   {" REPORT.TXT          1000         400      39.9%  05-03-98  14-07-32  1234ABCD"},
                   " T.TAQ               1000         400        39%, 1 files"));
  EXPECT_EQ(walk_state.abort_state, 1);
}

// Opens the archive itself because list() always uses T.TAQ. The blank searched for before the
// name would be a backslash if the directory were printed.
TEST_F(Listing, ArchiveNameWithoutItsDirectory) {
  const std::string path = dir_.write("BACKUP.TAQ", make_archive({}));
  ASSERT_EQ(open_archive(path.c_str()), 1);
  list_archive('l');
  presenter_finish(false);
  EXPECT_NE(transcript.find(" BACKUP.TAQ             0           0         0%, 0 files\n"),
            std::string::npos)
      << transcript;
}

}  // namespace
