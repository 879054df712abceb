#pragma once
// The images and options of `orvane-cli flash`, shared with `orvane-cli
// station`: which options there are, their checks, and how they are given to a
// station as an operator gives them to the window (the image buttons, the
// option boxes, the NAND dialog).
#include <set>
#include <string>

#include "cli/Cli.h"
#include "cli/CliArgs.h"

class COrvaneStation;
class CTerminalView;

// The options that choose images and options; both commands take them.
extern const std::set<std::string> kFlashValuedOptions;
extern const std::set<std::string> kFlashFlagOptions;
// Their lines of a command's help text.
extern const char kFlashOptionsHelp[];


// The checked image options.
struct FlashOptions {
    bool upgrader = false;
    long long nandMask = 0;
};

// Checks how the image options go together; CLI_OK, or CLI_USAGE after saying
// why on io.err (each line starting with `command` and ": "). `help` is the
// command's help text, shown when no image is given.
int CheckFlashOptions(const CliArgs& args, const std::string& command, const char* help,
                      FlashOptions& options, CliIo& io);

// The first file of --eboot, --pda, --phone, --image or --upgrader that cannot
// be opened to read, said as a refusal ("pda image F refused: cannot open: No
// such file or directory"); "" when every one opens. Checked before anything else is
// said about a run.
std::string UnreadableImageFile(const CliArgs& args);

// Chooses the images and options through the handlers of a started station
// (its OnInitDialog has loaded the upgrader's package): the reason of a
// refusal, or "" when everything was taken.
std::string ChooseFlashImages(const CliArgs& args, bool upgrader, COrvaneStation& station,
                              CTerminalView& view, long long nandMask);
