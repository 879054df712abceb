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
#include "cli/Interrupt.h"
#include "cli/JsonEvents.h"
#include "cli/JsonStdout.h"
#include "cli/RunEnding.h"
#include "cli/TerminalView.h"
#include "engine/PhoneParam.h"
#include "phonelink/DloadFile.h"
#include "platform/Clock.h"
#include "platform/DeviceBusChoice.h"
#include "platform/PollMessageLoop.h"
#include "station/Station.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli flash [--bus DIR] [--eboot F.nb0] [--pda F.bin]\n"
    "                        [--phone F.bin | --image F.img] [--efs-clear] [--boot-update]\n"
    "                        [--nand-mask N] [--upgrader FILE] [--timeout S] [--json]\n"
    "\n"
    "Writes the chosen images into the phone: waits for its download interface (or\n"
    "takes the one already there), starts as soon as it is ready, follows it to its\n"
    "COM port for the PHONE image.\n"
    "  --bus DIR        use the virtual device bus in DIR (else ORVANE_BUS, else udev)\n"
    "  --eboot/--pda/--phone FILE   the images, checked as the window checks them\n"
    "  --image F.img    a one-file merged image instead (unpacked into the current directory)\n"
    "  --efs-clear      phone initialisation (EFS clear)\n"
    "  --boot-update    phone boot-loader update\n"
    "  --nand-mask N    NAND commands with this mask (0x... accepted)\n"
    "  --upgrader FILE  behave as the user upgrader with the package at the end of FILE\n"
    "  --timeout S      give up after S seconds (default 600)\n"
    "  --json           JSON lines on stdout, one object per event and a final summary\n"
    "                   (see README.md); the terminal view is not shown, the command's\n"
    "                   own messages stay on stderr\n"
    "Exit status 0 when the run completed, 1 when an image was refused, the phone\n"
    "could not be opened, the run failed or timed out, 2 for a wrong command line,\n"
    "130 when interrupted. A failure is said with its cause and the text shown.\n";

constexpr int kDefaultTimeoutS = 600;
constexpr char kWaitingText[] =
    "waiting for the phone's download interface (connect it in download mode)";
constexpr char kNoBusWarning[] =
    "no device bus can be watched: a phone connected from now on will not be seen";

bool ParseNumber(const std::string& text, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

// Why the selected PHONE image cannot be written, or "" when it can.
std::string PhoneImageProblem(COrvaneStation& station) {
    if (!station.IsChecked(IDC_CHECK_PHONE)) return {};
    const DWORD size = station.PhoneFile().GetSize();
    if (size > CODE_AREA_START) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%u bytes; a PHONE image must be larger than %u bytes",
                  static_cast<unsigned>(size), static_cast<unsigned>(CODE_AREA_START));
    return text;
}

// The command's images and options as the buttons and boxes take them; the
// reason of a refusal, or "" when everything was taken.
std::string ChooseImages(const CliArgs& args, bool upgrader, COrvaneStation& station,
                         CTerminalView& view, long long nandMask) {
    if (upgrader && !station.IsImageOpened())
        return "no usable image package in " + args.Value("--upgrader");
    auto refusal = [](const std::string& what, const std::string& reason) {
        return what + " refused" + (reason.empty() ? "" : ": " + reason);
    };
    const std::pair<const char*, std::pair<void (COrvaneStation::*)(), int>> buttons[] = {
        {"--eboot", {&COrvaneStation::OnEbootImage, IDC_CHECK_EBOOT}},
        {"--pda", {&COrvaneStation::OnPdaImage, IDC_CHECK_PDA}},
        {"--phone", {&COrvaneStation::OnPhoneImage, IDC_CHECK_PHONE}},
    };
    for (const auto& [option, button] : buttons) {
        if (!args.Has(option)) continue;
        view.SetFileAnswer(args.Value(option));
        (station.*button.first)();
        if (!view.IsChecked(button.second))
            return refusal(std::string(option + 2) + " image " + args.Value(option),
                           station.LastRefusal());
    }
    if (args.Has("--image")) {
        view.SetFileAnswer(args.Value("--image"));
        station.OnOneFileImgOpen();
        if (!station.IsImageOpened())
            return refusal("merged image " + args.Value("--image"), station.LastRefusal());
    }
    if (!upgrader && !station.IsImageOpened()) return "no image could be opened";
    // The modem phase refuses a PHONE image that ends before the CODE area; that
    // is said now, before anything is written into the phone.
    if (const std::string problem = PhoneImageProblem(station); !problem.empty())
        return refusal("PHONE image", problem);
    // Options, as the boxes set them.
    if (args.Has("--efs-clear")) {
        view.SetChecked(IDC_EFS_CLEAR, true);
        station.OnCheckBoxClicked(IDC_EFS_CLEAR);
    }
    if (args.Has("--boot-update")) {
        view.SetChecked(IDC_BOOT_UPDATE, true);
        station.OnCheckBoxClicked(IDC_BOOT_UPDATE);
    }
    if (args.Has("--nand-mask")) {
        view.SetNandMask(static_cast<unsigned>(nandMask));
        station.OnNandCheck();
    }
    return {};
}

int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--bus", "--eboot", "--pda", "--phone", "--image", "--nand-mask", "--upgrader",
                  "--timeout"},
                 {"--efs-clear", "--boot-update", "--json"});
    std::string error;
    if (!args.Parse(argv, error) || !args.Positional().empty()) {
        io.err << "flash: " << (error.empty() ? "takes no file argument" : error) << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    const bool upgrader = args.Has("--upgrader");
    const bool anyImage =
        args.Has("--eboot") || args.Has("--pda") || args.Has("--phone") || args.Has("--image");
    if (args.Has("--phone") && args.Has("--image")) {
        io.err << "flash: --phone and --image exclude each other\n";
        return CLI_USAGE;
    }
    if (args.Has("--image") && (args.Has("--eboot") || args.Has("--pda"))) {
        io.err << "flash: --image carries all three images; leave out --eboot and --pda\n";
        return CLI_USAGE;
    }
    if (upgrader && (anyImage || args.Has("--efs-clear") || args.Has("--boot-update") ||
                     args.Has("--nand-mask"))) {
        io.err << "flash: the upgrader's package carries its images and options\n";
        return CLI_USAGE;
    }
    if (!upgrader && !anyImage) {
        io.err << "flash: no image given\n" << kHelp;
        return CLI_USAGE;
    }
    long long timeoutS = kDefaultTimeoutS;
    if (args.Has("--timeout") &&
        (!ParseNumber(args.Value("--timeout"), timeoutS) || timeoutS <= 0 || timeoutS > 86400)) {
        io.err << "flash: --timeout wants seconds (1..86400)\n";
        return CLI_USAGE;
    }
    long long nandMask = 0;
    if (args.Has("--nand-mask") &&
        (!ParseNumber(args.Value("--nand-mask"), nandMask) || nandMask < 0 || nandMask > 0x7FFF)) {
        io.err << "flash: --nand-mask wants a 15-bit mask (0..0x7FFF)\n";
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
            writer->WriteSummary({outcome, cause, text, rc, results.Phones()}, clock.NowMs());
        }
        return rc;
    };

    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(args.Value("--bus"));
    PollMessageLoop loop;
    auto station = std::make_unique<COrvaneStation>(
        upgrader ? Variant::Upgrader : Variant::Downloader, view, loop, *bus, clock);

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
    if (const std::string refusal = ChooseImages(args, upgrader, *station, view, nandMask);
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
