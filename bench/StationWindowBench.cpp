// The station window against the headless station, side by side in one run,
// with virtual phones (orvane-phonesim's library) on temporary virtual buses
// and the programs' steady clock:
//   eight phones written with three images through the station window (Qt's
//   event loop, offscreen, every row and the totals drawn, the ledger kept)
//   against eight through the multi-phone station, with the same ledger, on
//   the poll loop that `orvane-cli station --results --logs` runs: wall(window) / wall(headless), goal <= 1.02;
//   and the window's event loop's longest stall while the eight are written
//   (the longest gap between two ticks of a 5 ms timer, less the 5 ms),
//   goal < 50 ms.
// The wall time of a run is from the station's start (the phones are plugged
// then) to the end of the last phone.
//   station_window_bench [PDA MB] [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/VirtualBus.h"
#include "e2e/station/RecordingView.h"
#include "engine/Messages.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "ledger/BenchLabels.h"
#include "ledger/StationLedger.h"
#include "station/MultiStation.h"
#include "station/PhoneSelection.h"
#include "station/Station.h"
#include "support/FakeBus.h"
#include "support/Files.h"
#include "support/Pattern.h"
#include "support/QtOperator.h"
#include "support/ScriptedDlg.h"
#include "support/TempDir.h"
#include "ui/StationLayout.h"
#include "ui/StationWindow.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr std::size_t CODE_START = 0x00380000;
constexpr int RUN_BOUND_MS = 900000;
constexpr int PHONES = 8;
constexpr int STALL_TICK_MS = 5;

struct Run {
    std::string dir, eboot, os, phone, bus;
};

Run MakeRun(const std::string& dir, std::size_t osMb, const std::string& name) {
    Run r;
    r.dir = dir + "/" + name;
    std::filesystem::create_directories(r.dir);
    r.eboot = r.dir + "/e.nb0";
    r.os = r.dir + "/p.bin";
    r.phone = r.dir + "/m.bin";
    r.bus = r.dir + "/bus";
    WriteBytes(r.eboot, Pattern(256u << 10, 1));
    WriteBytes(r.os, Pattern(osMb << 20, 2));
    WriteBytes(r.phone, Pattern(CODE_START + (1u << 20), 3));
    return r;
}

std::vector<std::unique_ptr<PhoneSim>> Phones(const Run& r) {
    std::vector<std::unique_ptr<PhoneSim>> sims;
    for (int i = 0; i < PHONES; ++i) {
        PhoneSimConfig cfg;
        cfg.busDir = r.bus;
        cfg.interfaceIndex = static_cast<unsigned>(i);
        cfg.comPort = 3 + i;
        cfg.usbPath = "1-1." + std::to_string(i + 1);
        cfg.completeLingerMs = 100;
        cfg.ebootImage = ImageRef::FromFile(r.eboot);
        cfg.osImage = ImageRef::FromFile(r.os);
        cfg.phoneImage = ImageRef::FromFile(r.phone);
        sims.push_back(std::make_unique<PhoneSim>(cfg));
    }
    return sims;
}

bool AllPassed(std::vector<std::unique_ptr<PhoneSim>>& sims) {
    bool passed = true;
    for (auto& sim : sims) {
        if (!sim->Wait(30000) || !sim->Report().Passed()) {
            std::fprintf(stderr, "phone: %s\n", sim->Report().Summary().c_str());
            passed = false;
        }
    }
    return passed;
}

// Eight phones through the multi-phone station on a poll loop, with the same
// ledger (results file and phone logs), as `orvane-cli station --results
// --logs` runs it.
double Headless(const std::string& dir, std::size_t osMb, int round) {
    const Run r = MakeRun(dir, osMb, "headless-" + std::to_string(round));
    IClock& clock = SteadyClock::Instance();
    RecordingView view;
    PollMessageLoop selectionLoop;
    FakeBus noDevices;
    COrvaneStation selection(Variant::Downloader, view, selectionLoop, noDevices, clock);
    view.answers = {r.eboot, r.os, r.phone};
    selection.OnEbootImage();
    selection.OnPdaImage();
    selection.OnPhoneImage();
    auto sims = Phones(r);
    PollMessageLoop loop;
    VirtualBus bus(r.bus);
    double wall = -1;
    {
        CMultiStation station(selection, loop, bus, clock, {PHONES, PHONES});
        CBenchLabels labels;
        CStationLedger ledger(labels, clock.NowMs(), std::chrono::system_clock::now());
        std::string error;
        if (!ledger.OpenResults(r.dir + "/results.jsonl", PhoneSelection::Of(selection), {}, error) ||
            !ledger.OpenLogs(r.dir + "/logs", error)) {
            std::fprintf(stderr, "ledger: %s\n", error.c_str());
            return -1;
        }
        station.SetRunEventListener([&](const RunEvent& e) { ledger.Note(e, station.Phones()); });
        const auto t0 = Steady::now();
        for (auto& sim : sims) {
            if (!sim->Start()) return -1;
        }
        if (!station.Start()) return -1;
        loop.Watch(bus.PollFd(), [&] { station.OnBusReadable(); });
        if (loop.RunUntil([&] { return station.Done(); }, RUN_BOUND_MS))
            wall = std::chrono::duration<double>(Steady::now() - t0).count();
        for (const StationPhone& p : station.Phones()) {
            if (!p.Completed()) wall = -1;
        }
        loop.Unwatch(bus.PollFd());
    }
    if (!AllPassed(sims)) wall = -1;
    return wall;
}

// Eight phones through the station window; `stallMs` gets the event loop's
// longest stall meanwhile.
double Window(const std::string& dir, std::size_t osMb, int round, double& stallMs) {
    const Run r = MakeRun(dir, osMb, "window-" + std::to_string(round));
    VirtualBus bus(r.bus);
    auto d = std::make_unique<ScriptedDlg>(Variant::Downloader, StationDialog());
    ScriptedDlg* dlg = d.get();
    double wall = -1;
    {
        COrvaneStationWindow window(bus, SteadyClock::Instance(), std::move(d));
        window.SetStateFolder(r.dir + "/state");
        window.Start();
        dlg->show();
        dlg->answers = {r.eboot, r.os, r.phone};
        ClickButton(*dlg, IDC_EBOOT_BUTTON);
        ClickButton(*dlg, IDC_PDA_BUTTON);
        ClickButton(*dlg, IDC_PHONE_BUTTON);
        auto sims = Phones(r);
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        tick.setInterval(STALL_TICK_MS);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        const auto t0 = Steady::now();
        for (auto& sim : sims) {
            if (!sim->Start()) return -1;
        }
        ClickButton(*dlg, IDC_START_DOWNLOAD);
        sinceTick.start();
        tick.start();
        const auto ended = [&] {
            const StationTotals t = window.Totals();
            return t.done + t.failed == PHONES;
        };
        if (RunQtUntil(ended, RUN_BOUND_MS))
            wall = std::chrono::duration<double>(Steady::now() - t0).count();
        tick.stop();
        stallMs = static_cast<double>(longestGap - STALL_TICK_MS);
        if (window.Totals().done != PHONES) wall = -1;
        ClickButton(*dlg, IDC_START_DOWNLOAD);  // Stop: the station ends
        if (!AllPassed(sims)) wall = -1;
        dlg->close();
    }
    return wall;
}

double LoadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t osMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    if (osMb == 0 || rounds <= 0) return 1;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const TempDir temp("orvane-station-window-bench");
    if (temp.Path().empty()) return 1;
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(temp.Path());
    std::printf("load average at start: %.2f\n", LoadAverage());
    double headless = 1e9, window = 1e9, worstStall = 0;
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
        const double a = Headless(temp.Path(), osMb, round);
        double stall = 0;
        const double b = Window(temp.Path(), osMb, round, stall);
        std::printf("  round %d: headless %.3f s  window %.3f s  longest stall %.1f ms\n", round, a,
                    b, stall);
        std::fflush(stdout);
        if (a < 0 || b < 0) {
            failed = true;
            break;
        }
        headless = std::min(headless, a);
        window = std::min(window, b);
        worstStall = std::max(worstStall, stall);
    }
    if (!failed) {
        const double ratio = window / headless;
        std::printf(
            "8 phones (EBOOT 256 KB, PDA %zu MB, CODE 1 MB), best of %d: window %.3f s  headless "
            "%.3f s  ratio %.3f  (goal <= 1.02)  %s\n",
            osMb, rounds, window, headless, ratio, ratio <= 1.02 ? "ok" : "OVER");
        std::printf("event loop's longest stall while written: %.1f ms  (goal < 50 ms)  %s\n",
                    worstStall, worstStall < 50 ? "ok" : "OVER");
    } else {
        std::printf("a run failed\n");
    }
    std::printf("load average at end: %.2f\n", LoadAverage());
    std::filesystem::current_path(oldCwd);
    return failed ? 1 : 0;
}
