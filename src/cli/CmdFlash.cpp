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
    "                        [--nand-mask N] [--upgrader FILE] [--timeout S]\n"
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
    "Exit status 0 when the run completed, 1 when an image was refused, the phone\n"
    "could not be opened, the run failed or timed out, 2 for a wrong command line,\n"
    "130 when interrupted. A failure is said with its cause and the text shown.\n";

constexpr int kDefaultTimeoutS = 600;
constexpr int kInterruptedExit = 130;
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

// The exit status of a run that ended this way.
int ExitStatusOf(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Completed:
            return CLI_OK;
        case RunOutcome::Interrupted:
            return kInterruptedExit;
        case RunOutcome::Failed:
        case RunOutcome::TimedOut:
            break;
    }
    return CLI_FAILED;
}

// "timed out, acknowledgement time-out: [Phase 2] TIME OUT. Can't Access Device.."
std::string Reason(const RunEvent& end) {
    std::string reason = OutcomeWords(end.outcome) + ", " + CauseWords(end.cause);
    if (!end.text.empty()) reason += ": " + end.text;
    return reason;
}

int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--bus", "--eboot", "--pda", "--phone", "--image", "--nand-mask", "--upgrader",
                  "--timeout"},
                 {"--efs-clear", "--boot-update"});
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

    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(args.Value("--bus"));
    PollMessageLoop loop;
    CTerminalView view(io.out, &io.out == &std::cout && isatty(STDOUT_FILENO));
    auto station =
        std::make_unique<COrvaneStation>(upgrader ? Variant::Upgrader : Variant::Downloader, view,
                                         loop, *bus, SteadyClock::Instance());

    // The first end decides: the run completed, or could not go on (an arrival
    // whose link would not open ends its run too).
    std::optional<RunEvent> end;
    station->SetRunEventListener([&](const RunEvent& e) {
        if (e.kind == RunEventKind::End && !end) end = e;
    });
    bool pressed = false;

    // Start-up takes a phone that is already connected as an arriving one; its
    // arrival is handled once the loop runs, after the images have been chosen.
    if (!station->OnInitDialog(upgrader ? args.Value("--upgrader") : "/proc/self/exe")) {
        io.err << "flash: the main window could not start\n";
        return CLI_FAILED;
    }
    if (upgrader && !station->IsImageOpened()) {
        view.Finish();
        io.err << "flash: no usable image package in " << args.Value("--upgrader") << "\n";
        return CLI_FAILED;
    }

    // Images, through the buttons, each refusal reported with its reason.
    auto refused = [&](const std::string& what, const std::string& reason) {
        view.Finish();
        io.err << "flash: " << what << " refused" << (reason.empty() ? "" : ": " + reason) << "\n";
        return false;
    };
    auto choose = [&](const char* option, void (COrvaneStation::*handler)(), int box) -> bool {
        if (!args.Has(option)) return true;
        view.SetFileAnswer(args.Value(option));
        (station.get()->*handler)();
        if (view.IsChecked(box)) return true;
        return refused(std::string(option + 2) + " image " + args.Value(option),
                       station->LastRefusal());
    };
    if (!choose("--eboot", &COrvaneStation::OnEbootImage, IDC_CHECK_EBOOT) ||
        !choose("--pda", &COrvaneStation::OnPdaImage, IDC_CHECK_PDA) ||
        !choose("--phone", &COrvaneStation::OnPhoneImage, IDC_CHECK_PHONE)) {
        return CLI_FAILED;
    }
    if (args.Has("--image")) {
        view.SetFileAnswer(args.Value("--image"));
        station->OnOneFileImgOpen();
        if (!station->IsImageOpened()) {
            refused("merged image " + args.Value("--image"), station->LastRefusal());
            return CLI_FAILED;
        }
    }
    if (!upgrader && !station->IsImageOpened()) {
        io.err << "flash: no image could be opened\n";
        return CLI_FAILED;
    }
    // The modem phase refuses a PHONE image that ends before the CODE area; that
    // is said now, before anything is written into the phone.
    const std::string phoneProblem = PhoneImageProblem(*station);
    if (!phoneProblem.empty()) {
        refused("PHONE image", phoneProblem);
        return CLI_FAILED;
    }
    // Options, as the boxes set them.
    if (args.Has("--efs-clear")) {
        view.SetChecked(IDC_EFS_CLEAR, true);
        station->OnCheckBoxClicked(IDC_EFS_CLEAR);
    }
    if (args.Has("--boot-update")) {
        view.SetChecked(IDC_BOOT_UPDATE, true);
        station->OnCheckBoxClicked(IDC_BOOT_UPDATE);
    }
    if (args.Has("--nand-mask")) {
        view.SetNandMask(static_cast<unsigned>(nandMask));
        station->OnNandCheck();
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
    if (station->IsSlotFree(0)) view.Note(kWaitingText);
    loop.RunUntil([&] { return end || interrupt.Interrupted(); },
                  static_cast<int>(timeoutS * 1000));

    int rc = CLI_OK;
    if (end) {
        rc = ExitStatusOf(end->outcome);
        if (rc != CLI_OK) {
            view.Finish();
            io.err << "flash: " << Reason(*end) << "\n";
        }
    } else if (interrupt.Interrupted()) {
        view.Finish();
        io.err << "flash: interrupted\n";
        rc = kInterruptedExit;
    } else {
        view.Finish();
        io.err << "flash: timed out after " << timeoutS << " s\n";
        rc = CLI_FAILED;
    }
    CDownLoad* downloader = station->Downloader(0);
    // Back to idle: the links close, a running phase stops at its next packet.
    if (rc != CLI_OK && downloader) downloader->InitDownloader(0);
    // What the ending worker still shows (the final box) is shown before the
    // command ends; a worker's last steps after its end event are short.
    loop.RunUntil([&] { return !downloader || !downloader->IsWorkerRunning(); }, -1);
    loop.Pump();
    if (watching) loop.Unwatch(bus->PollFd());
    if (interrupt.Fd() >= 0) loop.Unwatch(interrupt.Fd());
    station.reset();  // joins every worker
    loop.Pump();
    view.Finish();
    return rc;
}

}  // namespace

extern const CliCommand kCmdFlash = {"flash", "write images into a phone", &Run};
