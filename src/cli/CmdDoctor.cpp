// orvane-cli doctor: is this machine set up to flash a real phone?
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "setup/SetupChecks.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli doctor\n"
    "\n"
    "Checks that this machine is set up to flash a real phone, one line per\n"
    "check: \"ok\", \"warn\" or \"fail\", with the fix in words. It looks at the udev\n"
    "daemon, devices.ini, the installed udev rules, ModemManager, brltty, this\n"
    "user's access to the phone ttys present and to the usbfs nodes of the phones\n"
    "reached through usbfs, the lock directory and the phones present now with\n"
    "the link each uses (connect the phone in download mode first).\n"
    "Exit status 0 when nothing blocks a flash, 1 otherwise.\n";

int Run(const std::vector<std::string>& argv, CliIo& io) {
    // No options of its own: with both sets empty, only --help is accepted and another option
    // makes Parse fail.
    CliArgs args({}, {});
    std::string error;
    // An empty error here means that Parse succeeded but a positional word was left over, which
    // picks the message.
    if (!args.Parse(argv, error) || !args.Positional().empty()) {
        io.err << "doctor: " << (error.empty() ? "takes no argument" : error) << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    // The checks run once, and both the printed lines and the exit status are taken from this one
    // list, so the two describe the same state of the machine.
    const std::vector<CheckResult> results = RunSetupChecks(SetupFacts::OfThisMachine());
    for (const CheckResult& result : results) io.out << FormatCheck(result) << "\n";
    // Decided after every line is out, so a blocking result does not hide the checks that follow
    // it.
    return NothingBlocks(results) ? CLI_OK : CLI_FAILED;
}

}  // namespace

extern const CliCommand kCmdDoctor = {"doctor", "check this machine's set-up for real phones",
                                      &Run};
