// flashtool: the back office's tool for the terminal's flash images.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>
#include "hw/memory_map.h"
#include "sim/common/bounded_file.h"
#include "create_command.h"
#include "report_command.h"
#include "store_commands.h"
#include "store_repair.h"
#include "table_commands.h"
#include "tag_command.h"
#include "usage_error.h"

namespace {

// A command: its name, the operands its usage line shows, what it does (lines after the first
// indented as the help shows them), and the function that runs it.
struct Command {
  // Matched exactly, case included, against the first argument. The help pads names to 8
  // characters, so a longer one would push its text out of the column.
  const char* name;
  const char* operands;
  // A std::string, because some texts are put together at start-up with addresses from hex(). Line
  // breaks are plain \n; usage() adds the indentation.
  std::string help;
  // Gets the arguments after the command's name and returns the exit status of the process. Errors
  // may be thrown instead; main() turns them into a message and a status.
  int (*run)(const std::vector<std::string>& args);
};

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%#x", unsigned(value));
  return text;
}

// The one list behind both dispatch and help: a new command needs a row here, and the help shows
// the rows in this order.
const Command kCommands[] = {
    {"create", "IMAGE [--variant N]",
     "a blank 8 MB image (all 0xFF) with the Hanzi font at " + hex(FLASH_HANZI_FONT) + " and the\n" +
         "board variant byte at " + hex(FLASH_VARIANT_BYTE) + " (default 1)",
     image_create},
    {"ls", "IMAGE", "the files of the image's store: owner, kind, size, creation date", store_ls},
    {"check", "IMAGE", "mounts a copy of the store and checks its invariants", store_check},
    {"repair", "IMAGE",
     "rewrites a store that fails its check, keeping what every file's chain\n"
     "holds and every block that holds data; says what it kept, cut, dropped\n"
     "and guessed, and exits 1 when anything is not as it was",
     store_repair},
    {"tag", "IMAGE BOXRECORD OUT.mfd", "writes the Mifare Classic 1K dump of the tag of a box record (from 1)",
     tag_dump},
    {"import", "IMAGE FILE... [--unchecked]",
     "puts table files into the store as the terminal application's files, each\n"
     "replacing a file of the same name; a file the terminal could not open is refused.\n"
     "A FILE ending in .csv is converted as csv2dbf does and goes in as NAME.dbf.\n"
     "tqk.dbf, bxk.dbf and dfk.dbf are first checked as one district set, and the room\n"
     "they need; --unchecked lets a set that fails in (for images of damaged districts)",
     table_import},
    {"export", "IMAGE DIR [NAME...] [--csv | --csv-only]",
     "writes the application's files (all, or those named) into DIR, made when\n"
     "missing; --csv adds each table as NAME.csv (as dbf2csv writes it), --csv-only\n"
     "writes only those. A value CSV cannot carry as csv2dbf reads it is written as it\n"
     "is stored and named on standard error, and the exit status is then 1",
     table_export},
    {"rm", "IMAGE NAME", "removes one of the application's files", table_rm},
    {"csv2dbf", "CSV DBF",
     "a CSV table (UTF-8, header row NAME:TYPE:LENGTH[:DECIMALS], or only the names\n"
     "of the fields of the existing DBF) to a dBASE III table in GB2312",
     table_csv2dbf},
    {"dbf2csv", "DBF CSV", "a dBASE table to CSV, the header row giving each field's type and length",
     table_dbf2csv},
    {"report", "IMAGE [--html FILE] [--csv FILE] [--district NUMBER]... [--lang zh|en]",
     "per district and box of the image's tables: meters read and unread, forced and\n"
     "dated boxes, consumption; the read and the unread meters in walk order; the\n"
     "readings the terminal asks about. Text on standard output; --html an overview\n"
     "page with pictures and a page per district in the folder named as FILE without\n"
     ".html; --csv a row per meter; --district only these districts; --lang the\n"
     "labels' language (default zh, the terminal's)",
     table_report},
};

// Every command's usage line, then what each does.
int usage() {
  const char* lead = "usage:";
  for (const Command& c : kCommands) {
    // The lead is padded to 6 characters, the length of "usage:", so the later lines, whose lead
    // is empty, line up under the first.
    std::fprintf(stderr, "%6s flashtool %s %s\n", lead, c.name, c.operands);
    lead = "";
  }
  for (const Command& c : kCommands) {
    std::fprintf(stderr, "  %-8s ", c.name);
    const char* indent = "";
    for (size_t at = 0; at < c.help.size();) {
      // find() gives npos on the last line, and min() cuts that to the end of the text. The next
      // start then lies past the end, which finishes the loop.
      const size_t end = std::min(c.help.find('\n', at), c.help.size());
      std::fprintf(stderr, "%s%s\n", indent, c.help.substr(at, end - at).c_str());
      // Eleven blanks: the two before the name, the 8 of its column and the one after it.
      indent = "           ";
      at = end + 1;
    }
  }
  return 2;
}

// For a known command called wrongly: the problem, unless it is empty, and that command's usage
// line alone. Returns 2, the same status as the full help.
int usage(const Command& c, const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "flashtool: %s\n", problem.c_str());
  std::fprintf(stderr, "usage: flashtool %s %s\n", c.name, c.operands);
  return 2;
}

const Command* command_named(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[1] is looked at only when it exists. A missing and an unknown command both end in the
  // full help.
  const Command* command = argc < 2 ? nullptr : command_named(argv[1]);
  if (!command) return usage();
  // A command was found, so argc is at least 2 and argv + 2 is at most the end; with no further
  // arguments the list is empty.
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    // The output check that follows runs whatever the status is, and inside the try, so that lost
    // output ends with status 1 even when the command returned 0.
    const int status = command->run(args);
    // What went to standard output must have reached it: a full disk or a closed pipe fails.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw std::runtime_error("cannot write standard output");
    // Passed on unchanged: a command can report its own failure by a nonzero status without
    // throwing.
    return status;
  } catch (const UsageError& e) {
    // Handlers are tried in order, so the two specific ones must stand before std::exception.
    // Status 2 marks a wrong call or an unusable input file, and 1 any other failure.
    return usage(*command, e.what());
  } catch (const sim::FileError& e) {
    std::fprintf(stderr, "flashtool: %s\n", e.what());
    return 2;  // an input file named on the command line that cannot be used
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flashtool: %s\n", e.what());
    return 1;
  }
}
