// orvane-cli stovra: the flash-store merge from its description file.
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "image/DescriptionFiles.h"
#include "image/FlashStoreMerge.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli stovra [--ini Stovra.ini]\n"
    "\n"
    "Merges the files of the description (section BOOT_IMAGE: FILE_COUNT, FILE_DIR,\n"
    "FILE_NAMEn, FILE_ADDRn, FILE_OFFSETn, FILE_END_ADDRESS) into OUTPUT_FILE: each\n"
    "file fills the slot from its address to the next, cut or padded with zeros.\n"
    "\n"
    "The merge is written under a temporary name beside OUTPUT_FILE and renamed\n"
    "onto it only when complete. A failed merge writes nothing: a file already at\n"
    "OUTPUT_FILE is left as it was, from before this run. It exits with status 1\n"
    "and its last line on stderr says that OUTPUT_FILE was not written; use\n"
    "OUTPUT_FILE only after exit status 0. A directory, FIFO or device named as\n"
    "OUTPUT_FILE is refused at once.\n";

// A wrong command line or a help request returns before anything is read or merged. After that the
// merge result alone picks both the stream and the exit status: the messages gathered in `box` go
// to stdout on Success and to stderr for every other result.
int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--ini"}, {});
    std::string error;
    // An empty `error` here means that the options parsed and a file argument was the reason for
    // the refusal.
    if (!args.Parse(argv, error) || !args.Positional().empty()) {
        io.err << "stovra: " << (error.empty() ? "takes no file argument" : error) << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    MergeTable table;
    ReadMergeTable(table, args.Value("--ini", kStovraIni));
    CCliMessageBox box;
    const MergeResult r = MergeFlashStore(table, box);
    if (r == MergeResult::Success) {
        box.Flush(io.out);
        return CLI_OK;
    }
    // The gathered messages go out first, so that the not-written line stays the last one on
    // stderr, as the help promises.
    box.Flush(io.err);
    io.err << NotWrittenLine("stovra", table.szOutput);
    return CLI_FAILED;
}

}  // namespace

// `extern` is needed on the definition: a const object at namespace scope is otherwise local to
// its file, and the command table could not link to it.
extern const CliCommand kCmdStovra = {"stovra", "merge flash-store files into one image", &Run};
