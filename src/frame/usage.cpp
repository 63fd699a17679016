// The banner and the usage text, written to standard output as TAQ for DOS wrote
// them (CR LF line ends; the standard-output service turns them into LF).
#include "frame/usage.h"

#include <cstring>

#include "platform/video.h"

const char* const program_long_name = "TAQ - Thrifty Quire Packer";
const char* const program_version = "Ver 1.02";
const char* const program_date = "[Oct 17 1997]";
const char* const producer_credit = "Linux edition";

// Printed exactly as TAQ for DOS printed it, "3=100K" and the extra LF after
// "<Switches>" included.
const char* const usage_text =
    "\r\n"
    "Usage:   TAQ <command> -<switch 1> ... -<switch N> <archive> <files...>                  <path_to_extract>\r\n"
    "         or  TAQ\r\n"
    "\r\n"
    " <Commands>\r\n"
    " a  Add files to archive           u  Update files in archive\r\n"
    " f  Freshen files in archive       m  Move to archive\r\n"
    " x  Extract files with full path   e  Extract archive files\r\n"
    " d  Delete archive files           v  Verbosely list contents of archive\r\n"
    " l  List contents of archive       en Enters the specified archive\r\n"
    " t  Test archive files             k  Lock Archive\r\n"
    " ?  [ -?, -H, -h, /?, /H, /h]  Shows this help\r\n"
    "\r\n"
    "<Switches>\r\n\n"
    " r  Recurse subdirectories\r\n"
    " y  Assume YES on all queries       n  Assume NO on all queries\r\n"
    " c'file'  Set 'file' as commentary  p'passw' Set the password\r\n"
    " o+ Overwrite existing files        o- Do not overwrite existing files\r\n"
    " m<0..7> Compression level 0 = Fastest... 3 = Normal(default)... 7 = Max\r\n"
    " v<1..9> Set Volume 1=Auto, 2=50K, 3=100K..., 6=720K, 7=1.2M, 8=1.44M, 9=2.88M\r\n";

// The long name and the version stand together with no space, as they always did.
void print_usage() {
  // Format "\n%s%s %s, %s %s"; the usage text goes out as it is, whatever its length.
  std_printf("\n%s%s %s, %s ", program_long_name, program_version, program_date, producer_credit);
  std_write(usage_text, std::strlen(usage_text));
}
