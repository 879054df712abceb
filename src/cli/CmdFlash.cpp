// orvane-cli flash: drives the station as an operator drives the window —
// images through the image buttons, options through their boxes, then waits
// for the phone, presses Start as soon as it is enabled, and follows the phone
// to its COM port until the run has completed or failed.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/FlashOptions.h"
#include "cli/Interrupt.h"
#include "cli/TerminalView.h"
#include "platform/Clock.h"
#include "platform/DeviceBusChoice.h"
#include "platform/PollMessageLoop.h"
#include "station/Station.h"

namespace {

constexpr char kHelpHead[] =
    "usage: orvane-cli flash [--bus DIR] [--eboot F.nb0] [--pda F.bin]\n"
    "                        [--phone F.bin | --image F.img] [--efs-clear] [--boot-update]\n"
    "                        [--nand-mask N] [--upgrader FILE] [--timeout S]\n"
    "\n"
    "Writes the chosen images into the phone: waits for its download interface (or\n"
    "takes the one already there), starts as soon as it is ready, follows it to its\n"
    "COM port for the PHONE image.\n";
constexpr char kHelpTail[] =
    "  --timeout S      give up after S seconds (default 600)\n"
    "Exit status 0 after \"Download completed!!\", 1 when an image was refused, the\n"
    "phone could not be opened, the run failed or timed out,\n"
    "2 for a wrong command line, 130 when interrupted.\n";

constexpr int kDefaultTimeoutS = 600;
constexpr int kInterruptedExit = 130;
constexpr char kCompleted[] = "Download completed!!";
constexpr char kWaitingText[] =
    "waiting for the phone's download interface (connect it in download mode)";
constexpr char kNoBusWarning[] =
    "no device bus can be watched: a phone connected from now on will not be seen";

enum class Outcome { Pending, Completed, Failed };

// The help text with the shared image options in it.
std::string Help() { return std::string(kHelpHead) + kFlashOptionsHelp + kHelpTail; }

// A caption the phases show when a run has failed.
bool IsFailureCaption(const std::string& caption) {
    return caption.find("Fail") != std::string::npos ||
           caption.find("TIME OUT") != std::string::npos;
}

int Run(const std::vector<std::string>& argv, CliIo& io) {
    std::set<std::string> valued = kFlashValuedOptions;
    valued.insert("--timeout");
    CliArgs args(valued, kFlashFlagOptions);
    const std::string help = Help();
    std::string error;
    if (!args.Parse(argv, error) || !args.Positional().empty()) {
        io.err << "flash: " << (error.empty() ? "takes no file argument" : error) << "\n" << help;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << help;
        return CLI_OK;
    }
    FlashOptions options;
    if (const int rc = CheckFlashOptions(args, "flash", help.c_str(), options, io); rc != CLI_OK) {
        return rc;
    }
    const bool upgrader = options.upgrader;
    long long timeoutS = kDefaultTimeoutS;
    if (args.Has("--timeout") &&
        (!ParseNumber(args.Value("--timeout"), timeoutS) || timeoutS <= 0 || timeoutS > 86400)) {
        io.err << "flash: --timeout wants seconds (1..86400)\n";
        return CLI_USAGE;
    }

    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(args.Value("--bus"));
    PollMessageLoop loop;
    CTerminalView view(io.out, &io.out == &std::cout && isatty(STDOUT_FILENO));
    auto station =
        std::make_unique<COrvaneStation>(upgrader ? Variant::Upgrader : Variant::Downloader, view,
                                         loop, *bus, SteadyClock::Instance());

    Outcome outcome = Outcome::Pending;
    std::string failure;
    bool started = false;
    bool pressed = false;
    auto fail = [&](const std::string& why) {
        if (outcome == Outcome::Pending) {
            outcome = Outcome::Failed;
            failure = why;
        }
    };
    view.onBox = [&](const std::string& text) {
        if (text == kCompleted) {
            if (outcome == Outcome::Pending) outcome = Outcome::Completed;
        } else if (started) {
            fail(text);
        }
    };
    view.onCaption = [&](const std::string& caption) {
        if (pressed && IsFailureCaption(caption)) fail(caption);
    };

    if (const int rc = ChooseFlashImages(*station, view, args, options, "flash", io); rc != CLI_OK) {
        return rc;
    }

    // Start is pressed as soon as it is enabled (once): after the handler that
    // enabled it has returned.
    view.onEnable = [&](int id, bool enable) {
        if (id != IDC_START_DOWNLOAD || !enable || pressed) return;
        loop.PostTask([&] {
            if (pressed || outcome != Outcome::Pending) return;
            pressed = true;
            started = true;
            station->OnStartDownload();
        });
    };

    CInterruptWatch interrupt;
    if (interrupt.Fd() >= 0) loop.Watch(interrupt.Fd(), [] {});
    const bool watching = bus->PollFd() >= 0;
    if (watching) {
        loop.Watch(bus->PollFd(), [&] { station->OnBusReadable(); });
    } else {
        io.err << "flash: warning: " << kNoBusWarning << "\n";
    }
    // No phone found at start-up: the slot is still free.
    if (station->IsSlotFree(0)) view.Note(kWaitingText);
    // An arrival whose opening fails (no download interface, a wrong hello) ends
    // the command: the run cannot go on.
    loop.RunUntil(
        [&] {
            return outcome != Outcome::Pending || station->FailedArrivals() > 0 ||
                   interrupt.Interrupted();
        },
        static_cast<int>(timeoutS * 1000));
    if (outcome == Outcome::Pending && station->FailedArrivals() > 0) {
        loop.Pump();  // the downloader's last log lines, which say why
        const std::string why = view.LastLogLine();
        fail(why.empty() ? "the phone's download interface could not be opened" : why);
    }

    int rc = CLI_OK;
    if (interrupt.Interrupted() && outcome == Outcome::Pending) {
        view.Finish();
        io.err << "flash: interrupted\n";
        rc = kInterruptedExit;
    } else if (outcome == Outcome::Pending) {
        view.Finish();
        io.err << "flash: timed out after " << timeoutS << " s\n";
        rc = CLI_FAILED;
    } else if (outcome == Outcome::Failed) {
        view.Finish();
        io.err << "flash: " << failure << "\n";
        rc = CLI_FAILED;
    }
    if (rc != CLI_OK) {
        // Back to idle: the links close, a running phase stops at its next packet.
        if (CDownLoad* d = station->Downloader(0)) d->InitDownloader(0);
    }
    if (watching) loop.Unwatch(bus->PollFd());
    if (interrupt.Fd() >= 0) loop.Unwatch(interrupt.Fd());
    station.reset();  // joins every worker
    loop.Pump();
    view.Finish();
    return rc;
}

}  // namespace

extern const CliCommand kCmdFlash = {"flash", "write images into a phone", &Run};
