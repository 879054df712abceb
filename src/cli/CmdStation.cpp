// orvane-cli station: writes every phone that arrives in download mode with the
// images and options chosen as for `flash`, up to eight at once, each by its own
// downloader on its own slot; follows each phone to its COM port by the USB
// port path of its socket. Ends after --count phones, on Ctrl-C or at
// --timeout, then prints each phone's USB path, result, cause and time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "cli/StationLines.h"
#include "cli/StationRecords.h"
#include "cli/TerminalView.h"
#include "platform/Clock.h"
#include "platform/DeviceBusChoice.h"
#include "platform/PollMessageLoop.h"
#include "station/MultiStation.h"
#include "station/Station.h"

namespace {

constexpr char kHelpHead[] =
    "usage: orvane-cli station [--bus DIR] [--eboot F.nb0] [--pda F.bin]\n"
    "                          [--phone F.bin | --image F.img] [--efs-clear] [--boot-update]\n"
    "                          [--nand-mask N] [--upgrader FILE]\n"
    "                          [--phones N] [--count N] [--json] [--timeout S]\n"
    "                          [--results FILE] [--logs DIR] [--ports FILE]\n"
    "\n"
    "Writes the chosen images into every phone that arrives in download mode (and\n"
    "every one already there), up to N at once, each on its own slot, and follows\n"
    "each phone to its COM port by the USB port path of its socket; a COM port no\n"
    "phone waits for is left alone. The images and options are those of flash:\n";
constexpr char kHelpTail[] =
    "  --phones N       phones written at once, 1 to 8 (default 8)\n"
    "  --count N        end once N phones have been written\n"
    "  --json           one JSON object per line on stdout (see the README)\n"
    "  --timeout S      end after S seconds (1..86400); else on Ctrl-C\n"
    "Then prints each phone's USB path, result, cause and time.\n"
    "Exit status 0 when every phone completed (and --count phones were written),\n"
    "1 when one did not or no phone was written, 2 for a wrong command line,\n"
    "130 when interrupted.\n";

constexpr long long kMaxTimeoutS = 86400;

std::string Help() {
    return std::string(kHelpHead) + kFlashOptionsHelp + CStationRecords::kHelp + kHelpTail;
}

// The bus of the station that holds the images and options: it sees no device
// (the multi-phone station watches the real bus).
class CNoDevices final : public IDeviceBus {
public:
    std::vector<std::string> InterfacePaths(const std::string&) override { return {}; }
    std::string PortPath(int) override { return {}; }
    std::string UsbSerialAt(const std::string&) override { return {}; }
    bool StartWatching() override { return true; }
    int PollFd() const override { return -1; }
    std::vector<DeviceChange> TakeChanges() override { return {}; }
};

struct StationArgs {
    FlashOptions flash;
    int phones = MAX_SLOTS;
    int count = 0;
    long long timeoutS = 0;  // 0: none
    bool json = false;
};

int ParseArgs(const std::vector<std::string>& argv, CliArgs& args, StationArgs& parsed, CliIo& io) {
    const std::string help = Help();
    std::string error;
    if (!args.Parse(argv, error) || !args.Positional().empty()) {
        io.err << "station: " << (error.empty() ? "takes no file argument" : error) << "\n" << help;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << help;
        return CLI_OK;
    }
    if (const int rc = CheckFlashOptions(args, "station", help.c_str(), parsed.flash, io);
        rc != CLI_OK) {
        return rc;
    }
    long long number = 0;
    if (args.Has("--phones")) {
        if (!ParsePositive(args.Value("--phones"), number) || number > MAX_SLOTS) {
            io.err << "station: --phones wants 1 to " << MAX_SLOTS << "\n";
            return CLI_USAGE;
        }
        parsed.phones = static_cast<int>(number);
    }
    if (args.Has("--count")) {
        if (!ParsePositive(args.Value("--count"), number) || number > 1000000) {
            io.err << "station: --count wants a number of phones (1..1000000)\n";
            return CLI_USAGE;
        }
        parsed.count = static_cast<int>(number);
    }
    if (args.Has("--timeout") && (!ParseNumber(args.Value("--timeout"), parsed.timeoutS) ||
                                  parsed.timeoutS <= 0 || parsed.timeoutS > kMaxTimeoutS)) {
        io.err << "station: --timeout wants seconds (1..86400)\n";
        return CLI_USAGE;
    }
    parsed.json = args.Has("--json");
    return -1;  // go on
}

// 0 when every phone completed (and, with a count, that many were written).
int ExitStatus(const CMultiStation& station, const StationArgs& parsed) {
    const auto& phones = station.Phones();
    if (phones.empty()) return CLI_FAILED;
    for (const StationPhone& p : phones) {
        if (!p.Completed()) return CLI_FAILED;
    }
    return parsed.count > 0 && station.Ended() < parsed.count ? CLI_FAILED : CLI_OK;
}

// The phones as the JSON summary lists them.
std::vector<PhoneResult> Results(const std::vector<StationPhone>& phones) {
    std::vector<PhoneResult> results;
    for (const StationPhone& p : phones) {
        PhoneResult r;
        r.slot = p.slot;
        r.usbPath = p.usbPath;
        r.outcome = p.outcome;
        r.cause = p.cause;
        r.text = p.text;
        r.startMs = p.arrivalMs;
        r.endMs = p.endMs;
        r.ended = p.ended;
        results.push_back(r);
    }
    return results;
}

// How the whole run ended, for the JSON summary and the last line on stderr.
RunSummary Summary(const CMultiStation& station, int rc, bool interrupted, bool timeBound,
                   long long timeoutS) {
    RunSummary summary;
    summary.exitStatus = rc;
    summary.phones = Results(station.Phones());
    if (interrupted) {
        summary.outcome = RunOutcome::Interrupted;
        summary.cause = EndCause::Stopped;
        summary.text = "interrupted";
    } else if (timeBound) {
        summary.outcome = RunOutcome::TimedOut;
        summary.cause = EndCause::TimeBound;
        summary.text = "time bound of " + std::to_string(timeoutS) + " s passed";
    } else if (rc != CLI_OK) {
        summary.outcome = RunOutcome::Failed;
        const auto& phones = station.Phones();
        const auto notCompleted = std::count_if(
            phones.begin(), phones.end(), [](const StationPhone& p) { return !p.Completed(); });
        summary.text = phones.empty()
                           ? std::string("no phone was written")
                           : std::to_string(notCompleted) + " of " + std::to_string(phones.size()) +
                                 " phones did not complete";
    }
    return summary;
}

int Run(const std::vector<std::string>& argv, CliIo& io) {
    std::set<std::string> valued = kFlashValuedOptions;
    valued.insert({"--phones", "--count", "--timeout"});
    valued.insert(CStationRecords::kOptions.begin(), CStationRecords::kOptions.end());
    std::set<std::string> flags = kFlashFlagOptions;
    flags.insert("--json");
    CliArgs args(valued, flags);
    StationArgs parsed;
    if (const int rc = ParseArgs(argv, args, parsed, io); rc >= 0) return rc;

    // With --json stdout carries the JSON lines alone: what is shown otherwise
    // is not, and the command's own messages go to stderr.
    IClock& clock = SteadyClock::Instance();
    const std::uint64_t startMs = clock.NowMs();
    const auto startTime = std::chrono::system_clock::now();
    CStationRecords records(startMs, startTime);
    if (const int rc = records.ReadLabels(args, io); rc != CLI_OK) return rc;
    std::unique_ptr<CJsonStdout> jsonStdout;
    if (parsed.json && &io.out == &std::cout) jsonStdout = std::make_unique<CJsonStdout>();
    std::optional<CJsonEventWriter> writer;
    if (parsed.json) {
        writer.emplace(jsonStdout ? jsonStdout->Stream() : io.out, startMs, startTime);
        writer->SetLabels(&records.Labels());
    }
    std::ostream hidden(nullptr);  // takes what is written and shows nothing
    std::ostream& shown = parsed.json ? hidden : io.out;
    std::ostream& notes = parsed.json ? io.err : io.out;

    // The images and options, chosen through a station's handlers as for flash.
    CNoDevices noDevices;
    PollMessageLoop selectionLoop;
    CTerminalView selectionView(shown, false);
    COrvaneStation selection(parsed.flash.upgrader ? Variant::Upgrader : Variant::Downloader,
                             selectionView, selectionLoop, noDevices, clock);
    std::string refusal;
    if (!selection.OnInitDialog(parsed.flash.upgrader ? args.Value("--upgrader")
                                                      : "/proc/self/exe")) {
        refusal = "the main window could not start";
    } else {
        refusal = ChooseFlashImages(args, parsed.flash.upgrader, selection, selectionView,
                                    parsed.flash.nandMask);
    }
    selectionView.Finish();
    if (!refusal.empty()) {
        io.err << "station: " << refusal << "\n";
        if (writer) {
            writer->WriteSummary(
                {RunOutcome::Failed, EndCause::ImageRefused, refusal, CLI_FAILED, {}},
                clock.NowMs());
        }
        return CLI_FAILED;
    }

    std::vector<std::string> inputs;
    for (const char* option : {"--eboot", "--pda", "--phone", "--image", "--upgrader", "--ports"}) {
        if (args.Has(option)) inputs.push_back(args.Value(option));
    }
    if (const int rc = records.Open(args, PhoneSelection::Of(selection), inputs, io);
        rc != CLI_OK) {
        return rc;
    }

    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(args.Value("--bus"));
    PollMessageLoop loop;
    CStationLines lines(shown, !parsed.json && &io.out == &std::cout && isatty(STDOUT_FILENO),
                        startMs);
    lines.SetLabels(&records.Labels());
    CMultiStation station(selection, loop, *bus, clock, {parsed.phones, parsed.count});
    station.SetRunEventListener([&](const RunEvent& e) {
        // Kept before it is shown: an end that was shown has its record.
        records.Note(e, station.Phones(), io);
        if (writer) {
            writer->Write(e);
        } else {
            lines.Show(e);
        }
    });

    CInterruptWatch interrupt;
    if (interrupt.Fd() >= 0) loop.Watch(interrupt.Fd(), [] {});
    const bool watching = station.Start();
    if (watching) {
        loop.Watch(station.PollFd(), [&] { station.OnBusReadable(); });
    } else {
        io.err << "station: warning: no device bus can be watched: only the phones connected now "
                  "are written\n";
    }
    const std::string waiting =
        "waiting for phones in download mode (" + std::to_string(parsed.phones) + " at once)";
    if (parsed.json) {
        notes << "station: " << waiting << "\n";
    } else {
        lines.Note(waiting);
    }
    // Ends when the count is done, on an interrupt, or at the time bound.
    loop.RunUntil([&] { return station.Done() || interrupt.Interrupted(); },
                  parsed.timeoutS > 0 ? static_cast<int>(parsed.timeoutS * 1000) : -1);
    const bool done = station.Done();
    const bool interrupted = !done && interrupt.Interrupted();
    station.Stop(interrupted ? EndCause::Stopped : EndCause::TimeBound);
    if (watching) loop.Unwatch(station.PollFd());
    if (interrupt.Fd() >= 0) loop.Unwatch(interrupt.Fd());
    lines.Finish();

    int rc = interrupted ? CLI_INTERRUPTED : ExitStatus(station, parsed);
    const RunSummary summary =
        Summary(station, rc, interrupted, !done && !interrupted, parsed.timeoutS);
    if (writer) {
        writer->WriteSummary(summary, clock.NowMs());
    } else {
        CStationLines::PrintSummary(io.out, station.Phones(), &records.Labels());
    }
    if (rc != CLI_OK) io.err << "station: " << summary.text << "\n";
    return rc;
}

}  // namespace

extern const CliCommand kCmdStation = {"station", "write every phone that arrives, several at once",
                                       &Run};
