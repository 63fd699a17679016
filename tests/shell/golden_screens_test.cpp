// Golden screens of the shell's boxes: " TAQ MENU ", the password box (first and second
// entry), " Select Items ", Help and About, each compared cell by cell, character and
// attribute, over the box, its shadow and one cell around it.
#include <map>

#include "dialog_script.h"
#include "shell/help.h"

namespace {

using dialog_script::press;
using dialog_script::seen;

// One letter per attribute in the maps below.
const std::map<char, uint8_t> legend = {
    {'.', 0x1F},  // the screen under the boxes
    {'s', 0x17},  // its shadow
    {'f', 0x7B},  // menu frame
    {'t', 0x70},  // menu title, About credit lines
    {'w', 0x7F},  // grey box
    {'T', 0x7E},  // grey box title
    {'H', 0x9E},  // menu highlight
    {'r', 0x4F},  // red box
    {'e', 0x4E},  // red box title
    {'d', 0x47},  // button shadow in the red box
    {'g', 0x78},  // button shadow in a grey box; About title line
    {'c', 0x8B},  // help box
    {'Y', 0x8E},  // help box title
    {'m', 0x87},  // button shadow in the help box
    {'G', 0x7A},  // About box title
    {'l', 0x8F},  // input line; help text
    {'F', 0xFF},  // focused button face
    {'L', 0xF1},  // focused button label
    {'k', 0x00},  // button face without focus
    {'y', 0x0E},  // button label without focus
};

// Columns x1..x2 and rows y1..y2: the text of each row (UTF-8) and its attributes.
struct golden_area {
  // The bounds are inclusive and cover the box, its shadow and a margin. The menu, for example,
  // spans columns 23 to 57: the frame is 24 to 55, the shadow 56, and one untouched column lies on
  // either side. That makes 35 columns and, with rows 1 to 23, 23 strings in each list.
  int x1, x2, y1, y2;
  // Row y is text[y - y1]. Frame characters take more than one byte in UTF-8, so these strings can
  // be longer in bytes than in columns; they are compared whole, not indexed by column.
  std::vector<std::string> text;
  // One plain letter of the legend for each column, in the same row order as text, so a string's
  // length must be x2 - x1 + 1.
  std::vector<std::string> attrs;
};

// The attributes are turned into legend letters before comparing, so a failure prints two rows
// that can be laid over each other instead of a list of numbers. EXPECT rather than ASSERT lets
// the loop go on, and one run reports each row that differs.
void expect_golden(const dialog_script::seen_screen& s, const golden_area& g) {
  for (int y = g.y1; y <= g.y2; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    // Both lists must hold y2 - y1 + 1 strings, because this index is used on them without a range
    // check.
    const size_t i = size_t(y - g.y1);
    EXPECT_EQ(s.text(g.x1, g.x2, y), g.text[i]);
    std::string shown;
    for (int x = g.x1; x <= g.x2; ++x) {
      // An attribute missing from the legend stays '?', a letter no map uses, so the row fails and
      // shows where the stray cell is.
      char letter = '?';
      // The legend is searched backwards, from attribute to letter. This works because no two
      // letters share an attribute; if they did, the later letter in the map's order would win and
      // maps using the other one would fail.
      for (const auto& [key, attr] : legend)
        if (attr == s.attr(x, y)) letter = key;
      shown += letter;
    }
    EXPECT_EQ(shown, g.attrs[i]);
  }
}

// The attribute 0x1F is used by none of the boxes, so a '.' in a map means that the cell was left
// alone. A shadow is seen as 0x17: the background half of the attribute stays 1 and only the
// foreground half drops from F to 7.
void fill_screen() {
  for (int y = 0; y < screen_rows; ++y)
    for (int x = 0; x < screen_columns; ++x) video_put(x, y, ' ', 0x1F);
}

// Drawn by the program over a screen of blanks in 0x1F and checked against the layout:
// the menu at columns 24..55 from row 2 with one row per entry; the password box
// (7, 8)-(70, 14) with its line at column 9 of row 10 and buttons at 15 and 52 of row
// 12; the select box (20, 8)-(60, 14), line at 27, buttons at 22 and 46; the help box
// (2, 1)-(77, 23) with its text window from (5, 2) and buttons at 5 and 60 of row 21;
// the About box (1, 3)-(78, 20) with its title on row 5, credit lines on rows 6 and
// 8..10 and its button on row 18.
const golden_area taq_menu_golden = {23, 57, 1, 23,
  {
    "                                   ",
    " ╔───────── TAQ MENU ───────────╗  ",
    " ║  Help                    F1  ║  ",
    " ║  Add                     F2  ║  ",
    " ║  Test                    F3  ║  ",
    " ║  Extract                 F4  ║  ",
    " ║  Lock archive            F5  ║  ",
    " ║  Move files              F6  ║  ",
    " ║  Set volume              F7  ║  ",
    " ║  Erase file              F8  ║  ",
    " ║  Set comment file     ALT-C  ║  ",
    " ║  Select disk          ALT-D  ║  ",
    " ║  Exception list       ALT-E  ║  ",
    " ║  Look for a file      ALT-F  ║  ",
    " ║  Set log file         ALT-L  ║  ",
    " ║  Select method        ALT-M  ║  ",
    " ║  Set password         ALT-P  ║  ",
    " ║  Save setup           ALT-S  ║  ",
    " ║  Set volume           ALT-V  ║  ",
    " ║  Exit TAQ               F10  ║  ",
    " ╚[*]═══════════════════════════╝  ",
    "                                   ",
    "                                   "},
  {
    "...................................",
    ".ffffffffffttttttttttffffffffffff..",
    ".fHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfs.",
    ".ffffffffffffffffffffffffffffffffs.",
    "..ssssssssssssssssssssssssssssssss.",
    "..................................."}};

// The first entry after ab was typed, shown as two stars in columns 9 and 10. Columns 6 to 72 hold
// the frame at 7 to 70, its shadow at 71 and a margin on each side. The title is 20 characters
// wide and centred: 7 + 63 / 2 = 38, less 10, puts it at 28 to 47. Ok has the focus and fills 15
// to 26 with its label at 20; its shadow takes column 27 and, one row down, 16 to 27. Cancel
// repeats this from 52.
const golden_area password_golden = {6, 72, 7, 16,
  {
    "                                                                   ",
    " ╔──────────────────── Enter The Password ──────────────────────╗  ",
    " ║                                                              ║  ",
    " ║ **                                                           ║  ",
    " ║                                                              ║  ",
    " ║            Ok     ▄                           Cancel   ▄     ║  ",
    " ║        ▀▀▀▀▀▀▀▀▀▀▀▀                         ▀▀▀▀▀▀▀▀▀▀▀▀     ║  ",
    " ╚══════════════════════════════════════════════════════════════╝  ",
    "                                                                   ",
    "                                                                   "},
  {
    "...................................................................",
    ".rrrrrrrrrrrrrrrrrrrrreeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrr..",
    ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrs.",
    ".rrllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllrrs.",
    ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrs.",
    ".rrrrrrrrFFFFFLLFFFFFdrrrrrrrrrrrrrrrrrrrrrrrrkkkyyyyyykkkdrrrrrrs.",
    ".rrrrrrrrrddddddddddddrrrrrrrrrrrrrrrrrrrrrrrrrddddddddddddrrrrrrs.",
    ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrs.",
    "..ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss.",
    "..................................................................."}};

// Two rows differ from the first entry. The longer title, 29 characters from column 24 to 52,
// covers the old one at 28 to 47 completely, so nothing of it shows beside the new one. The input
// line in row 10 is blank again but keeps its attribute over 9 to 68. Frame, buttons and shadows
// look the same, with Ok focused as before.
const golden_area password_again_golden = {6, 72, 7, 16,
  {
    "                                                                   ",
    " ╔──────────────── Please Reenter The Password ─────────────────╗  ",
    " ║                                                              ║  ",
    " ║                                                              ║  ",
    " ║                                                              ║  ",
    " ║            Ok     ▄                           Cancel   ▄     ║  ",
    " ║        ▀▀▀▀▀▀▀▀▀▀▀▀                         ▀▀▀▀▀▀▀▀▀▀▀▀     ║  ",
    " ╚══════════════════════════════════════════════════════════════╝  ",
    "                                                                   ",
    "                                                                   "},
  {
    "...................................................................",
    ".rrrrrrrrrrrrrrrrreeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrr..",
    ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrs.",
    ".rrllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllrrs.",
    ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrs.",
    ".rrrrrrrrFFFFFLLFFFFFdrrrrrrrrrrrrrrrrrrrrrrrrkkkyyyyyykkkdrrrrrrs.",
    ".rrrrrrrrrddddddddddddrrrrrrrrrrrrrrrrrrrrrrrrrddddddddddddrrrrrrs.",
    ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrs.",
    "..ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss.",
    "..................................................................."}};

// Here the area is 19 to 62 around a frame at 20 to 60. The title starts at 20 + 40 / 2 = 40, less
// 14 / 2 = 7, which is column 33. The input line runs from 27 to 50, 24 columns, and shows the
// preset *.*. The buttons are 12 columns wide as in the password box, at 22 to 33 and 46 to 57,
// with shadows reaching 34 and 58. The close mark [*] sits in columns 21 to 23 of the bottom row
// and keeps the frame's attribute.
const golden_area select_golden = {19, 62, 7, 16,
  {
    "                                            ",
    " ╔──────────── Select Items ─────────────╗  ",
    " ║                                       ║  ",
    " ║      *.*                              ║  ",
    " ║                                       ║  ",
    " ║      Ok     ▄              Cancel   ▄ ║  ",
    " ║  ▀▀▀▀▀▀▀▀▀▀▀▀            ▀▀▀▀▀▀▀▀▀▀▀▀ ║  ",
    " ╚[*]════════════════════════════════════╝  ",
    "                                            ",
    "                                            "},
  {
    "............................................",
    ".wwwwwwwwwwwwwTTTTTTTTTTTTTTwwwwwwwwwwwwww..",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws.",
    ".wwwwwwwllllllllllllllllllllllllwwwwwwwwwws.",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws.",
    ".wwFFFFFLLFFFFFgwwwwwwwwwwwkkkyyyyyykkkgwws.",
    ".wwwggggggggggggwwwwwwwwwwwwggggggggggggwws.",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws.",
    "..sssssssssssssssssssssssssssssssssssssssss.",
    "............................................"}};

// Rows 0 to 24 are the whole height of the screen, so the shadow on row 24 has no margin below it.
// Text lines carry 'l' only as far as their own text goes: F1 Help is seven characters wide,
// columns 5 to 11, and the rest of the row keeps the box's 'c'. The heading on row 3 has no 'l' at
// all. The buttons are wider here, 15 columns: Ok at 5 to 19 with the focus and About at 60 to 74,
// their shadows ending in 20 and 75.
const golden_area help_golden = {1, 79, 0, 24,
  {
    "                                                                               ",
    " ╔──────────────────────────────────Help────────────────────────────────────╗  ",
    " ║                                                                          ║  ",
    " ║  TAQ - Thrifty Quire Packer Ver 1.02, The TAQ for Linux team             ║  ",
    " ║                                                                          ║  ",
    " ║  F1 Help                                                                 ║  ",
    " ║  F2 Add Files To Archive (UpDate Archive)                                ║  ",
    " ║  F3 Test Files From Archive                                              ║  ",
    " ║  F4 Extract Files From Archive To ...                                    ║  ",
    " ║  F7 Set Volume Size( 50K, 100K, 200K, ...)                               ║  ",
    " ║  F8 Delete Files From Archive                                            ║  ",
    " ║  F9 Menu                                                                 ║  ",
    " ║  F10  Quit                                                               ║  ",
    " ║                                                                          ║  ",
    " ║  ALT-C Set Commentary File        Space,INS   Select file                ║  ",
    " ║  ALT-D Select Drive               '+'         Select group               ║  ",
    " ║  ALT-L Set Log File               '*'         Invert selection           ║  ",
    " ║  ALT-M Select Method              Enter       Enter to archive           ║  ",
    " ║  ALT-P Set Password               PgUp, PgDn  Scroll One Page            ║  ",
    " ║  ALT-V Set Volume Size            Home, End   Go Up, Dn                  ║  ",
    " ║                                                                          ║  ",
    " ║        Ok       ▄                                            About     ▄ ║  ",
    " ║   ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀                                        ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ ║  ",
    " ╚══════════════════════════════════════════════════════════════════════════╝  ",
    "                                                                               "},
  {
    "...............................................................................",
    ".cccccccccccccccccccccccccccccccccccYYYYccccccccccccccccccccccccccccccccccccc..",
    ".ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".ccclllllllccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".cccllllllllllllllllllllllllllllllllllllllllcccccccccccccccccccccccccccccccccs.",
    ".cccllllllllllllllllllllllllllcccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".cccllllllllllllllllllllllllllllllllllllcccccccccccccccccccccccccccccccccccccs.",
    ".ccclllllllllllllllllllllllllllllllllllllllllccccccccccccccccccccccccccccccccs.",
    ".cccllllllllllllllllllllllllllllcccccccccccccccccccccccccccccccccccccccccccccs.",
    ".ccclllllllccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".ccclllllllllccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".cccllllllllllllllllllllllllllllllllllllllllllllllllllllllllcccccccccccccccccs.",
    ".ccclllllllllllllllllllllllllllllllllllllllllllllllllllllllllccccccccccccccccs.",
    ".ccclllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllccccccccccccs.",
    ".ccclllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllccccccccccccs.",
    ".cccllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllcccccccccccccs.",
    ".cccllllllllllllllllllllllllllllllllllllllllllllllllllllllcccccccccccccccccccs.",
    ".ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    ".cccFFFFFFLLFFFFFFFmccccccccccccccccccccccccccccccccccccccckkkkkyyyyykkkkkmccs.",
    ".ccccmmmmmmmmmmmmmmmccccccccccccccccccccccccccccccccccccccccmmmmmmmmmmmmmmmccs.",
    ".ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccs.",
    "..ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss."}};

// Columns 0 to 79 are the full width of the screen: the frame at 1 to 78 leaves the last column to
// the shadow and none to a margin on the right. Rows 5 and 6 use 'g' around their text, rows 8 to
// 10 use 't'. The single Ok button, 32 to 46, is drawn in the colours without focus, unlike Ok in
// the password, select and help boxes; drawing it focused would turn k and y into F and L here.
const golden_area about_golden = {0, 79, 2, 22,
  {
    "                                                                                ",
    " ╔───────────────────────────────────About────────────────────────────────────╗ ",
    " ║                                                                            ║ ",
    " ║                    TAQ - Thrifty Quire PackerVer 1.02                      ║ ",
    " ║                          The TAQ for Linux team                            ║ ",
    " ║                                                                            ║ ",
    " ║              A file archiver for Linux terminals and scripts               ║ ",
    " ║         Eight levels of packing, passwords, comments and volumes           ║ ",
    " ║                          Thank you for using TAQ                           ║ ",
    " ║                                                                            ║ ",
    " ║                                                                            ║ ",
    " ║                                                                            ║ ",
    " ║                                                                            ║ ",
    " ║                                                                            ║ ",
    " ║                                                                            ║ ",
    " ║                                                                            ║ ",
    " ║                                    Ok       ▄                              ║ ",
    " ║                               ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀                              ║ ",
    " ╚════════════════════════════════════════════════════════════════════════════╝ ",
    "                                                                                ",
    "                                                                                "},
  {
    "................................................................................",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwGGGGGwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwggggggggggggggggggggggggggggggggggwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwggggggggggggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwtttttttttttttttttttttttttttttttttttttttttttttttwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwttttttttttttttttttttttttttttttttttttttttttttttttttttttttwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwtttttttttttttttttttttttwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkkkkkkyykkkkkkkgwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwgggggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    ".wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwws",
    "..ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss",
    "................................................................................"}};

using GoldenScreensTest = dialog_script::DialogTest;

// The boxes that open, wait for one key and are compared as they wait: the text that
// says the box is up, what opens it, and its golden area.
struct one_box {
  const char* name;
  // The script answers once this text is on screen. For Help and About it is taken from the body,
  // not the title, so a box with only its frame drawn does not count as up.
  const char* shown_when;
  // A plain function pointer is enough because the lambdas capture nothing; they also drop the
  // return value of calls such as select_dialog.
  void (*open)();
  const golden_area* expected;
};
// One Esc is enough to close each of these boxes; the password box needs three steps and has a
// test of its own.
const one_box one_key_boxes[] = {
    {"TAQ MENU", "TAQ MENU", [] { main_menu(); }, &taq_menu_golden},
    {"Select Items", "Select Items", [] { select_dialog(); }, &select_golden},
    {"Help", "ALT-V", [] { show_help(); }, &help_golden},
    {"About", "Thank you", [] { show_about(); }, &about_golden},
};

TEST_F(GoldenScreensTest, BoxesWaitingForAKey) {
  for (const one_box& box : one_key_boxes) {
    SCOPED_TRACE(box.name);
    dialog_script::reset_all();  // each box as at start
    // The background goes in after the reset and before the box opens, so the box's shadow falls
    // on cells in 0x1F and comes out as 's'.
    fill_screen();
    dialog_script::start({{box.shown_when, press(key_escape)}});
    box.open();
    // ASSERT, because the next line reads seen[0]; a box that never showed its text would leave
    // the list empty.
    ASSERT_EQ(seen.size(), 1u);
    expect_golden(seen[0], *box.expected);
  }
}

TEST_F(GoldenScreensTest, PasswordBoxWhileTypingAndAgain) {
  fill_screen();
  // The letters are queued without an Enter, unlike with type, so the dialog goes on waiting with
  // ab in the line and the next step can catch the stars on screen.
  dialog_script::start({{"Enter The Password", [] { queue_text("ab"); }},
                        {"**", press(key_enter)},
                        {"Reenter", press(key_escape)}});
  password_dialog();
  // Three screens belong to three steps: the empty box, the box with two stars, and the second
  // entry before a key is pressed. The first is not compared.
  ASSERT_EQ(seen.size(), 3u);
  expect_golden(seen[1], password_golden);
  expect_golden(seen[2], password_again_golden);
}

}  // namespace
