// orvane-cli flash: drives the station as an operator drives the window —
// images through the image buttons, options through their boxes, then waits
// for the phone, presses Start as soon as it is enabled, and follows the phone
// to its COM port until the run has ended. How it ended comes from the run's
// end event (engine/RunEvent.h), never from the texts on screen.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/FlashOptions.h"
#include "cli/Interrupt.h"
#include "cli/JsonEvents.h"
#include "cli/JsonStdout.h"
#include "cli/RunEnding.h"
#include "cli/TerminalView.h"
#include "devices/DesktopRunGuard.h"
#include "devices/DeviceBusChoice.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "station/Station.h"

namespace {

constexpr char kHelpHead[] =
    "usage: orvane-cli flash [--bus DIR] [--eboot F.nb0] [--pda F.bin]\n"
    "                        [--phone F.bin | --image F.img] [--efs-clear] [--boot-update]\n"
    "                        [--nand-mask N] [--upgrader FILE] [--timeout S] [--json]\n"
    "\n"
    "Writes the chosen images into the phone: waits for its download interface (or\n"
    "takes the one already there), starts as soon as it is ready, follows it to its\n"
    "COM port for the PHONE image.\n";
constexpr char kHelpTail[] =
    "  --timeout S      give up after S seconds (default 600)\n"
    "  --json           JSON lines on stdout, one object per event and a final summary\n"
    "                   (json-lines.md in /usr/share/doc/orvane/ or docs/); the terminal\n"
    "                   view is not shown, the command's own messages stay on stderr\n"
    "Exit status 0 when the run completed, 1 when an image was refused, the phone\n"
    "could not be opened, the run failed or timed out, 2 for a wrong command line,\n"
    "130 when interrupted. A failure is said with its cause and the text shown.\n";

constexpr int kDefaultTimeoutS = 600;
constexpr char kWaitingText[] =
    "waiting for the phone's download interface (connect it in download mode)";
constexpr char kNoBusWarning[] =
    "no device bus can be watched: a phone connected from now on will not be seen";

// The help text with the shared image options in it.
std::string Help() { return std::string(kHelpHead) + kFlashOptionsHelp + kHelpTail; }

int Run(const std::vector<std::string>& argv, CliIo& io) {
    std::set<std::string> valued = kFlashValuedOptions;
    valued.insert("--timeout");
    std::set<std::string> flags = kFlashFlagOptions;
    flags.insert("--json");
    CliArgs args(valued, flags);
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
        (!ParseDecimal(args.Value("--timeout"), timeoutS) || timeoutS <= 0 || timeoutS > 86400)) {
        io.err << "flash: --timeout wants seconds (1..86400)\n";
        return CLI_USAGE;
    }

    // With --json stdout carries the JSON lines alone: the terminal view is not
    // shown, and in the program nothing else printed reaches stdout.
    IClock& clock = SteadyClock::Instance();
    const bool json = args.Has("--json");
    std::unique_ptr<CJsonStdout> jsonStdout;
    if (json && &io.out == &std::cout) jsonStdout = std::make_unique<CJsonStdout>();
    std::optional<CJsonEventWriter> writer;
    if (json) {
        writer.emplace(jsonStdout ? jsonStdout->Stream() : io.out, clock.NowMs(),
                       std::chrono::system_clock::now());
    }
    std::ostream hidden(nullptr);  // takes what is written and shows nothing
    CTerminalView view(json ? hidden : io.out,
                       !json && &io.out == &std::cout && isatty(STDOUT_FILENO));
    CPhoneResults results;
    // The command's last words: `said` on stderr for a failure and, with --json,
    // the summary line with `text`.
    auto finish = [&](int rc, RunOutcome outcome, EndCause cause, const std::string& text,
                      const std::string& said) {
        view.Finish();
        if (rc != CLI_OK) io.err << "flash: " << said << "\n";
        if (writer) {
            results.EndOpen(cause, clock.NowMs());
            writer->WriteSummary({outcome, cause, text, rc, results.Phones(), {}, {}}, clock.NowMs());
        }
        return rc;
    };

    // An image that cannot be read is said before the device bus is looked at.
    if (const std::string unreadable = UnreadableImageFile(args); !unreadable.empty()) {
        return finish(CLI_FAILED, RunOutcome::Failed, EndCause::ImageRefused, unreadable,
                      unreadable);
    }
    // What the bus learns for the user (a modem port found by its USB path)
    // goes into the log and onto stderr.
    std::unique_ptr<IDeviceBus> bus =
        MakeDeviceBus(args.Value("--bus"), [&](const std::string& note) {
            view.Note(note);
            io.err << "flash: " << note << "\n" << std::flush;
        });
    PollMessageLoop loop;
    auto station = std::make_unique<COrvaneStation>(
        upgrader ? Variant::Upgrader : Variant::Downloader, view, loop, *bus, clock);
    station->SetRunGuard(MakeDesktopRunGuard(ChosenBusDirectory(args.Value("--bus")).empty()));

    // The first end decides: the run completed, or could not go on (an arrival
    // whose link would not open ends its run too).
    std::optional<RunEvent> end;
    station->SetRunEventListener([&](const RunEvent& e) {
        if (writer) writer->Write(e);
        results.Note(e);
        if (e.kind == RunEventKind::End && !end) end = e;
    });
    bool pressed = false;

    // Start-up takes a phone that is already connected as an arriving one; its
    // arrival is handled once the loop runs, after the images have been chosen.
    if (!station->OnInitDialog(upgrader ? args.Value("--upgrader") : "/proc/self/exe")) {
        const std::string said = "the main window could not start";
        return finish(CLI_FAILED, RunOutcome::Failed, EndCause::None, said, said);
    }
    if (const std::string refusal =
            ChooseFlashImages(args, upgrader, *station, view, options.nandMask);
        !refusal.empty()) {
        return finish(CLI_FAILED, RunOutcome::Failed, EndCause::ImageRefused, refusal, refusal);
    }

    // Start is pressed as soon as it is enabled (once): after the handler that
    // enabled it has returned.
    view.onEnable = [&](int id, bool enable) {
        if (id != IDC_START_DOWNLOAD || !enable || pressed) return;
        loop.PostTask([&] {
            if (pressed || end) return;
            pressed = true;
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
    if (station->IsSlotFree(0)) {
        if (json) {
            io.err << "flash: " << kWaitingText << "\n";
        } else {
            view.Note(kWaitingText);
        }
    }
    loop.RunUntil([&] { return end || interrupt.Interrupted(); },
                  static_cast<int>(timeoutS * 1000));

    // How the command ends: as its run ended, or as the command gave up.
    int rc = CLI_OK;
    RunOutcome outcome = RunOutcome::Completed;
    EndCause cause = EndCause::None;
    std::string text, said;
    if (end) {
        rc = ExitStatusOf(end->outcome);
        outcome = end->outcome;
        cause = end->cause;
        text = end->text;
        said = EndReason(*end);
    } else if (interrupt.Interrupted()) {
        rc = CLI_INTERRUPTED;
        outcome = RunOutcome::Interrupted;
        cause = EndCause::Stopped;
        text = said = "interrupted";
    } else {
        rc = CLI_FAILED;
        outcome = RunOutcome::TimedOut;
        cause = EndCause::TimeBound;
        text = said = "timed out after " + std::to_string(timeoutS) + " s";
    }
    CDownLoad* downloader = station->Downloader(0);
    // Back to idle: the links close, a running phase stops at its next packet.
    if (rc != CLI_OK && downloader) downloader->InitDownloader(0);
    // What the ending worker still shows (the final box) is shown before the
    // command ends; a worker's last steps after its end event are short.
    if (downloader) downloader->WaitForWorkers();
    loop.Pump();
    if (watching) loop.Unwatch(bus->PollFd());
    if (interrupt.Fd() >= 0) loop.Unwatch(interrupt.Fd());
    station.reset();  // joins every worker
    loop.Pump();
    return finish(rc, outcome, cause, text, said);
}

}  // namespace

extern const CliCommand kCmdFlash = {"flash", "write images into a phone", &Run};
