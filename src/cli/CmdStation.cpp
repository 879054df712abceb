// orvane-cli station: writes every phone that arrives in download mode with the
// images and options chosen as for `flash`, up to eight at once, each by its own
// downloader on its own slot; follows each phone to its COM port by the USB
// port path of its socket. Ends after --count phones, on Ctrl-C or at
// --timeout, then prints each phone's USB path, result, cause and time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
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
#include "cli/OutputQueue.h"
#include "cli/QueueStream.h"
#include "cli/RunEnding.h"
#include "cli/StationLines.h"
#include "cli/StationRecords.h"
#include "cli/TerminalView.h"
#include "devices/DesktopRunGuard.h"
#include "ledger/LedgerLines.h"
#include "devices/DeviceBusChoice.h"
#include "devices/EmptyDeviceBus.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "station/MultiStation.h"
#include "station/Station.h"
#include "station/StationLock.h"

namespace {

constexpr char kHelpHead[] =
    "usage: orvane-cli station [--bus DIR] [--eboot F.nb0] [--pda F.bin]\n"
    "                          [--phone F.bin | --image F.img] [--efs-clear] [--boot-update]\n"
    "                          [--nand-mask N] [--upgrader FILE]\n"
    "                          [--phones N] [--count N] [--json] [--timeout S]\n"
    "                          [--port-wait S] [--drain S]\n"
    "                          [--suspect-after N] [--quarantine]\n"
    "                          [--results FILE] [--logs DIR] [--ports FILE]\n"
    "                          [--station-id ID] [--fleet URL]\n"
    "\n"
    "Writes the chosen images into every phone that arrives in download mode (and\n"
    "every one already there), up to N at once, each on its own slot, and follows\n"
    "each phone to its COM port by the USB port path of its socket; a COM port no\n"
    "phone waits for is left alone. The images and options are those of flash:\n";
constexpr char kHelpTail[] =
    "  --phones N       phones written at once, 1 to 8 (default 8)\n"
    "  --count N        end once N phones have been written\n"
    "  --json           one JSON object per line on stdout (see the README)\n"
    "  --timeout S      end after S seconds (1..86400); else on Ctrl-C or SIGTERM\n"
    "  --port-wait S    a phone's modem port must come within S seconds of its\n"
    "                   hand-over (1..86400, default 60)\n"
    "  --drain S        at the end (--timeout, SIGTERM, the first Ctrl-C) no new\n"
    "                   phone is taken and those being written may finish within\n"
    "                   S seconds (0..86400, default 600); a second Ctrl-C stops them\n"
    "  --suspect-after N  a socket whose last N phones failed is suspect: said on\n"
    "                   its line, in the JSON and in its results (1..1000, default 3)\n"
    "  --quarantine     take no more phones on a suspect socket until restarted\n"
    "Numbers are decimal. Then prints each phone's USB path, result, cause and time.\n"
    "Exit status 0 when every phone completed (and --count phones were written),\n"
    "1 when one did not or no phone was written, 2 for a wrong command line,\n"
    "3 when a phone's results line could not be written (whatever the phones did),\n"
    "130 when interrupted (Ctrl-C or SIGTERM).\n";

constexpr long long kMaxTimeoutS = 86400;
constexpr long long kDefaultDrainS = 600;
// What is still queued for the reader when the command ends is written within
// this; a reader that takes nothing for so long gets no more.
constexpr int kOutputCloseMs = 10000;

std::string Help() {
    return std::string(kHelpHead) + kFlashOptionsHelp + CStationRecords::kHelp + kHelpTail;
}

struct StationArgs {
    FlashOptions flash;
    int phones = MAX_SLOTS;
    int count = 0;
    long long timeoutS = 0;  // 0: none
    long long portWaitS = static_cast<long long>(CMultiStation::DEFAULT_PORT_WAIT_MS / 1000);
    long long drainS = kDefaultDrainS;
    int suspectAfter = CSocketWatch::DEFAULT_SUSPECT_AFTER;
    bool quarantine = false;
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
    if (args.Has("--timeout") && (!ParseDecimal(args.Value("--timeout"), parsed.timeoutS) ||
                                  parsed.timeoutS <= 0 || parsed.timeoutS > kMaxTimeoutS)) {
        io.err << "station: --timeout wants seconds (1..86400)\n";
        return CLI_USAGE;
    }
    if (args.Has("--port-wait") && (!ParsePositive(args.Value("--port-wait"), parsed.portWaitS) ||
                                    parsed.portWaitS > kMaxTimeoutS)) {
        io.err << "station: --port-wait wants seconds (1..86400)\n";
        return CLI_USAGE;
    }
    if (args.Has("--drain") && (!ParseDecimal(args.Value("--drain"), parsed.drainS) ||
                                parsed.drainS > kMaxTimeoutS)) {
        io.err << "station: --drain wants seconds (0..86400)\n";
        return CLI_USAGE;
    }
    if (args.Has("--suspect-after")) {
        if (!ParsePositive(args.Value("--suspect-after"), number) || number > 1000) {
            io.err << "station: --suspect-after wants a number of phones (1..1000)\n";
            return CLI_USAGE;
        }
        parsed.suspectAfter = static_cast<int>(number);
    }
    parsed.quarantine = args.Has("--quarantine");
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
        r.phone = p.number;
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

// Why the command ended.
enum class Ending {
    Done,         // --count phones were written
    Interrupted,  // Ctrl-C or SIGTERM
    TimeBound,    // --timeout passed
};

// "2 of 5 phones did not complete", or "no phone was written".
std::string NotCompleted(const std::vector<StationPhone>& phones) {
    const auto notCompleted = std::count_if(phones.begin(), phones.end(),
                                            [](const StationPhone& p) { return !p.Completed(); });
    return phones.empty() ? std::string("no phone was written")
                          : std::to_string(notCompleted) + " of " + std::to_string(phones.size()) +
                                " phones did not complete";
}

// How the whole run ended, for the JSON summary and the last line on stderr:
// the outcome always says what the exit status says.
RunSummary Summary(const CMultiStation& station, int rc, Ending ending, long long timeoutS) {
    RunSummary summary;
    summary.exitStatus = rc;
    summary.phones = Results(station.Phones());
    const std::string bound = "time bound of " + std::to_string(timeoutS) + " s passed";
    if (rc == CLI_INTERRUPTED) {
        summary.outcome = RunOutcome::Interrupted;
        summary.cause = EndCause::Stopped;
        summary.text = "interrupted";
    } else if (rc == CLI_OK) {
        summary.text = ending == Ending::TimeBound ? bound + "; every phone completed" : "";
    } else if (ending == Ending::TimeBound) {
        summary.outcome = RunOutcome::TimedOut;
        summary.cause = EndCause::TimeBound;
        summary.text = bound + "; " + NotCompleted(station.Phones());
    } else {
        summary.outcome = RunOutcome::Failed;
        summary.text = NotCompleted(station.Phones());
    }
    return summary;
}

// How much a line of `kind` may be dropped when the reader is slow.
COutputQueue::Keep KeepOf(RunEventKind kind) {
    switch (kind) {
        case RunEventKind::Progress:
            return COutputQueue::Keep::Progress;
        case RunEventKind::Log:
            return COutputQueue::Keep::Log;
        default:
            return COutputQueue::Keep::Always;
    }
}

// The runs an earlier station run left unfinished, per socket, before any
// phone is taken: a JSON line or a terminal line each; then noted as reported.
void ReportUnfinished(CStationRecords& records, CJsonEventWriter* writer, CStationLines& lines,
                      std::uint64_t nowMs, CliIo& io) {
    for (const ResultRow& run : records.Unfinished()) {
        if (writer) {
            writer->WriteUnfinished(run, nowMs);
        } else {
            lines.Note(UnfinishedLine(run));
        }
    }
    records.NoteUnfinishedReported(nowMs, io);
}

// Runs the station until it is done, interrupted or its time is up; a drain
// lets the phones being written finish first. Returns why it ended.
Ending RunStation(CMultiStation& station, PollMessageLoop& loop, CInterruptWatch& interrupt,
                  const StationArgs& parsed, IClock& clock, const std::function<void()>& onTick) {
    const std::uint64_t startMs = clock.NowMs();
    const std::uint64_t endMs =
        parsed.timeoutS > 0 ? startMs + static_cast<std::uint64_t>(parsed.timeoutS) * 1000 : 0;
    std::uint64_t drainEndMs = 0;
    Ending ending = Ending::Done;
    int signals = 0;  // the signals acted on
    for (;;) {
        loop.RunUntil(
            [&] {
                return station.Done() || interrupt.Count() != signals ||
                       (station.Draining() && station.Idle());
            },
            CMultiStation::TICK_MS);
        signals = interrupt.Count();
        station.Tick();
        onTick();
        const std::uint64_t now = clock.NowMs();
        if (!station.Draining()) {
            if (station.Done()) break;
            const bool signal = signals > 0;
            if (!signal && (endMs == 0 || now < endMs)) continue;
            // The end of the shift: the phones being written may finish.
            ending = signal ? Ending::Interrupted : Ending::TimeBound;
            station.Drain();
            drainEndMs = now + static_cast<std::uint64_t>(parsed.drainS) * 1000;
        }
        if (signals > 1 || station.Idle() || now >= drainEndMs) break;
    }
    // Whatever is still running is stopped (none after a whole drain).
    station.Stop(ending == Ending::TimeBound ? EndCause::TimeBound : EndCause::Stopped);
    return interrupt.Count() > 0 ? Ending::Interrupted : ending;
}

int Run(const std::vector<std::string>& argv, CliIo& io) {
    std::set<std::string> valued = kFlashValuedOptions;
    valued.insert({"--phones", "--count", "--timeout", "--port-wait", "--drain", "--suspect-after"});
    valued.insert(CStationRecords::kOptions.begin(), CStationRecords::kOptions.end());
    std::set<std::string> flags = kFlashFlagOptions;
    flags.insert({"--json", "--quarantine"});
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
    std::ostream hidden(nullptr);  // takes what is written and shows nothing
    std::ostream& shown = parsed.json ? hidden : io.out;

    // The images and options, chosen through a station's handlers as for flash.
    // The station that holds the images and options sees no device: the
    // multi-phone station watches the real bus.
    CEmptyDeviceBus noDevices;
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

    // The station's lines go to the reader through a queue written by a thread
    // of its own: a slow or vanished reader never holds up the phones.
    const bool toStdout = &io.out == &std::cout;
    std::unique_ptr<CJsonStdout> jsonStdout;
    if (parsed.json && toStdout) jsonStdout = std::make_unique<CJsonStdout>();
    auto onFailure = [&io](const std::string& why) {
        io.err << "station: standard output failed (" << why
               << "): no more lines are written there; the phones go on\n"
               << std::flush;
    };
    std::ostream& direct = io.out;
    std::unique_ptr<COutputQueue> outputQueue =
        toStdout ? std::make_unique<COutputQueue>(jsonStdout ? jsonStdout->Fd() : STDOUT_FILENO,
                                                  onFailure)
                 : std::make_unique<COutputQueue>(
                       [&direct](std::string_view text) {
                           direct << text << std::flush;
                           return direct.good();
                       },
                       onFailure);
    COutputQueue& output = *outputQueue;
    CQueueStream queued(output);
    std::optional<CJsonEventWriter> writer;
    if (parsed.json) {
        writer.emplace(queued, startMs, startTime);
        writer->SetLabels(&records.Labels());
        writer->SetIdentity(&records.Identity());
    }

    if (!refusal.empty()) {
        io.err << "station: " << refusal << "\n";
        if (writer) {
            writer->WriteSummary(
                {RunOutcome::Failed, EndCause::ImageRefused, refusal, CLI_FAILED, {}, {}, {}},
                clock.NowMs());
        }
        output.Close(kOutputCloseMs);
        return CLI_FAILED;
    }

    std::vector<std::string> inputs;
    for (const char* option : {"--eboot", "--pda", "--phone", "--image", "--upgrader", "--ports"}) {
        if (args.Has(option)) inputs.push_back(args.Value(option));
    }
    // One station a bus: a second one would record every phone the first
    // writes as failed. Checked before the results file is touched.
    const std::string busDir = ChosenBusDirectory(args.Value("--bus"));
    CStationLock busLock;
    switch (busLock.Hold(busDir.empty() ? std::string("usb") : busDir)) {
        case CStationLock::Result::Held:
            break;
        case CStationLock::Result::HeldByOther:
            io.err << "station: another station already writes the phones of this bus ("
                   << (busDir.empty() ? std::string("USB") : busDir) << "; lock "
                   << busLock.Path() << "): one station a bus\n";
            output.Close(kOutputCloseMs);
            return CLI_FAILED;
        case CStationLock::Result::Unavailable:
            io.err << "station: warning: no lock file can be made (" << busLock.Path()
                   << "): nothing keeps a second station off this bus\n";
            break;
    }
    if (const int rc = records.Open(args, PhoneSelection::Of(selection), inputs, io);
        rc != CLI_OK) {
        output.Close(kOutputCloseMs);
        return rc;
    }

    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(
        busDir,
        [&](const std::string& note) { io.err << "station: " << note << "\n" << std::flush; });
    PollMessageLoop loop;
    CStationLines lines(output, !parsed.json && toStdout && isatty(STDOUT_FILENO), startMs);
    lines.SetLabels(&records.Labels());
    CMultiStation::Options options;
    options.phones = parsed.phones;
    options.count = parsed.count;
    options.portWaitMs = static_cast<std::uint64_t>(parsed.portWaitS) * 1000;
    options.portsAtStart = !records.Labels().Empty();
    options.suspectAfter = parsed.suspectAfter;
    options.quarantine = parsed.quarantine;
    CMultiStation station(selection, loop, *bus, clock, options);
    station.SetRunGuard(MakeDesktopRunGuard(busDir.empty()));
    station.SetRunBeginHook([&](const StationPhone& phone) { records.Begin(phone, io); });
    ReportUnfinished(records, writer ? &*writer : nullptr, lines, clock.NowMs(), io);
    station.SetRunEventListener([&](const RunEvent& e) {
        // Kept before it is shown: an end that was shown has its record.
        records.Note(e, station.Phones(), io);
        if (writer) {
            queued.Keep(KeepOf(e.kind));
            writer->Write(e);
        } else {
            lines.Show(e);
        }
    });

    station.SetSocketListener([&](const CMultiStation::SocketNotice& n) {
        if (writer) {
            queued.Keep(COutputQueue::Keep::Always);
            writer->WriteSocket({n.usbPath, n.socket.inARow, n.socket.phoneFailures,
                                 n.socket.socketFailures, n.socket.lastCause, n.quarantined},
                                n.ms);
            return;
        }
        std::string said = "socket " + records.Labels().LabelOf(n.usbPath) + " is suspect: " +
                           std::to_string(n.socket.inARow) + " failures in a row (last: " +
                           CauseWords(n.socket.lastCause) + "; the phone's own " +
                           std::to_string(n.socket.phoneFailures) + ", the socket's " +
                           std::to_string(n.socket.socketFailures) + ")";
        if (n.quarantined) {
            said += "; quarantined: no more phones are taken there until the station restarts";
        }
        lines.Note(said);
    });
    CInterruptWatch interrupt;
    if (interrupt.Fd() >= 0) loop.Watch(interrupt.Fd(), [&] { interrupt.Clear(); });
    const bool watching = station.Start();
    if (watching) {
        loop.Watch(station.PollFd(), [&] { station.OnBusReadable(); });
    } else {
        io.err << "station: warning: no device bus can be watched: only the phones connected now "
                  "are written\n";
    }
    // A phone on a socket of the bench that sits in its modem mode (an earlier
    // station ended while it was written) is never written from there.
    for (const CMultiStation::PresentPort& port : station.PortsAtStart()) {
        if (!records.Labels().Knows(port.usbPath)) continue;
        const std::string said = "phone on " + records.Labels().LabelOf(port.usbPath) +
                                 " is in its modem download mode: reconnect it in download mode";
        if (parsed.json) {
            io.err << "station: " << said << "\n";
        } else {
            lines.Note(said);
        }
    }
    const std::string waiting =
        "waiting for phones in download mode (" + std::to_string(parsed.phones) + " at once)";
    if (parsed.json) {
        io.err << "station: " << waiting << "\n";
    } else {
        lines.Note(waiting);
    }
    // What the fleet's forwarder has to say, on this thread, between ticks.
    CStationFleet& fleet = records.Fleet();
    auto sayFleet = [&] {
        if (fleet.Active()) lines.SetFleetUnsent(fleet.Unsent());
        for (const std::string& news : fleet.TakeNews()) {
            if (writer) {
                writer->WriteFleet(fleet.Unsent(), news, clock.NowMs());
            } else {
                lines.Note(news);
            }
        }
    };
    const Ending ending = RunStation(station, loop, interrupt, parsed, clock, sayFleet);
    if (watching) loop.Unwatch(station.PollFd());
    if (interrupt.Fd() >= 0) loop.Unwatch(interrupt.Fd());
    lines.Finish();

    int rc = ending == Ending::Interrupted ? CLI_INTERRUPTED : ExitStatus(station, parsed);
    RunSummary summary = Summary(station, rc, ending, parsed.timeoutS);
    // A ledger that lacks phones is what a line must learn first: the exit
    // status says it over the phones' own outcome, the summary names them.
    if (const std::string lacking = records.UnrecordedText(); !lacking.empty()) {
        rc = CLI_LEDGER_INCOMPLETE;
        summary.exitStatus = rc;
        summary.unrecorded = records.Unrecorded();
        summary.text = summary.text.empty() ? lacking : summary.text + "; " + lacking;
    }
    fleet.Finish();
    sayFleet();
    const std::string backlog = fleet.BacklogText();
    if (writer) {
        if (fleet.Active()) writer->WriteFleet(fleet.Unsent(), backlog, clock.NowMs());
        summary.dropped = RunSummary::Dropped{output.Dropped(COutputQueue::Keep::Progress),
                                              output.Dropped(COutputQueue::Keep::Log)};
        writer->WriteSummary(summary, clock.NowMs());
    } else {
        CStationLines::PrintSummary(queued, station.Phones(), &records.Labels());
        if (!summary.unrecorded.empty()) queued << records.UnrecordedText() << "\n" << std::flush;
        if (fleet.Active()) queued << backlog << "\n" << std::flush;
    }
    output.Close(kOutputCloseMs);
    if (const std::size_t lost = output.Undelivered(); lost > 0) {
        io.err << "station: the reader of standard output took nothing for "
               << kOutputCloseMs / 1000 << " s: " << lost << (lost == 1 ? " line was" : " lines were")
               << " not delivered, the summary among them; " << records.WhatResultsHold(station.Ended())
               << "\n";
    }
    if (rc != CLI_OK) io.err << "station: " << summary.text << "\n";
    return rc;
}

}  // namespace

extern const CliCommand kCmdStation = {"station", "write every phone that arrives, several at once",
                                       &Run};
