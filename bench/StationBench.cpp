// Multi-phone station benchmarks, each measured side by side in one run against
// virtual phones (orvane-phonesim's library) on temporary virtual buses, with
// the programs' steady clock:
//   1. eight phones writing a 4 MB CODE area at once against one phone alone:
//      wall(8) / wall(1), goal <= 1.10 (the modem phase paces itself, so
//      phones written at once should cost no more than one);
//   2. a full three-image run (EBOOT, PDA, PHONE) of four phones against one,
//      printed without a goal (the OS image is sent as fast as the link takes
//      it, and four phones share the machine's processors).
//   3. with --fleet (a throwaway PostgreSQL cluster of its own): eight phones
//      whose ledger is forwarded to the database against eight without,
//      goal <= 1.01 (no phone waits for the database); then a backlog of
//      10,000 ledger records forwarded, in records per second.
// The wall time of a run is from the station's start (the phones are plugged
// then) to the end of the last phone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/VirtualBus.h"
#include "ledger/FleetForwarder.h"
#include "ledger/PostgresFleet.h"
#include "ledger/RunIdentity.h"
#include "ledger/StationLedger.h"
#include "station/PhoneSelection.h"
#include "support/PgCluster.h"
#include "e2e/station/RecordingView.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "station/MultiStation.h"
#include "station/Station.h"
#include "support/FakeBus.h"
#include "support/Files.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr std::size_t CODE_START = 0x00380000;
constexpr int RUN_BOUND_MS = 900000;

struct Sizes {
    std::size_t eboot = 0, os = 0, code = 0;  // 0: not written
};

// One station run of `phones` phones, all plugged when it starts; its wall
// time in seconds, or a negative number when a phone did not complete.
// With `fleetUrl`, the station keeps its ledger and forwards it there.
double RunStation(const std::string& dir, const Sizes& sizes, int phones, int round,
                  const std::string& fleetUrl = "") {
    const std::string run = dir + "/run-" + std::to_string(phones) + "-" + std::to_string(round);
    std::filesystem::create_directories(run);
    const std::string eboot = run + "/e.nb0", os = run + "/p.bin", phone = run + "/m.bin";
    if ((sizes.eboot && !WriteBytes(eboot, Pattern(sizes.eboot, 1))) ||
        (sizes.os && !WriteBytes(os, Pattern(sizes.os, 2))) ||
        (sizes.code && !WriteBytes(phone, Pattern(CODE_START + sizes.code, 3)))) {
        return -1;
    }
    // The images, chosen as orvane-cli station chooses them.
    IClock& clock = SteadyClock::Instance();
    RecordingView view;
    PollMessageLoop selectionLoop;
    FakeBus noDevices;
    COrvaneStation selection(Variant::Downloader, view, selectionLoop, noDevices, clock);
    auto choose = [&](void (COrvaneStation::*handler)(), const std::string& path) {
        view.answers.push_back(path);
        (selection.*handler)();
    };
    if (sizes.eboot) choose(&COrvaneStation::OnEbootImage, eboot);
    if (sizes.os) choose(&COrvaneStation::OnPdaImage, os);
    if (sizes.code) choose(&COrvaneStation::OnPhoneImage, phone);

    const std::string busDir = run + "/bus";
    std::vector<std::unique_ptr<PhoneSim>> sims;
    for (int i = 0; i < phones; ++i) {
        PhoneSimConfig cfg;
        cfg.busDir = busDir;
        cfg.interfaceIndex = static_cast<unsigned>(i);
        cfg.comPort = 3 + i;
        cfg.usbPath = "1-1." + std::to_string(i + 1);
        cfg.completeLingerMs = 100;
        if (sizes.eboot) cfg.ebootImage = ImageRef::FromFile(eboot);
        if (sizes.os) cfg.osImage = ImageRef::FromFile(os);
        if (sizes.code) cfg.phoneImage = ImageRef::FromFile(phone);
        sims.push_back(std::make_unique<PhoneSim>(cfg));
    }
    PollMessageLoop loop;
    VirtualBus bus(busDir);
    double wall = -1;
    {
        CMultiStation station(selection, loop, bus, clock, {phones, phones});
        CBenchLabels labels;
        CStationLedger ledger(labels, clock.NowMs(), std::chrono::system_clock::now());
        std::unique_ptr<CFleetForwarder> forwarder;
        if (!fleetUrl.empty()) {
            std::string error;
            if (!ledger.OpenResults(run + "/results.jsonl", PhoneSelection::Of(selection), {},
                                    error)) {
                return -1;
            }
            forwarder = std::make_unique<CFleetForwarder>(
                std::make_unique<CPostgresFleet>(fleetUrl), run + "/results.jsonl");
            forwarder->Start();
            station.SetRunBeginHook([&](const StationPhone& p) {
                ledger.Begin(p);
                forwarder->Poke();
            });
            station.SetRunEventListener([&](const RunEvent& e) {
                ledger.Note(e, station.Phones());
                if (e.kind == RunEventKind::End) forwarder->Poke();
            });
        }
        const auto t0 = Steady::now();
        for (auto& sim : sims) {
            if (!sim->Start()) return -1;
        }
        if (!station.Start()) return -1;
        loop.Watch(bus.PollFd(), [&] { station.OnBusReadable(); });
        if (loop.RunUntil([&] { return station.Done(); }, RUN_BOUND_MS)) {
            wall = std::chrono::duration<double>(Steady::now() - t0).count();
        }
        if (forwarder) {
            forwarder->Finish(30000);
            if (forwarder->Unsent() != 0) wall = -1;
        }
        for (const StationPhone& p : station.Phones()) {
            if (!p.Completed()) {
                std::fprintf(stderr, "phone %s: %s %s\n", p.usbPath.c_str(),
                             OutcomeWords(p.outcome).c_str(), CauseWords(p.cause).c_str());
                wall = -1;
            }
        }
    }
    for (auto& sim : sims) {
        if (!sim->Wait(30000) || !sim->Report().Passed()) {
            std::fprintf(stderr, "phone: %s\n", sim->Report().Summary().c_str());
            wall = -1;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(run, ec);
    return wall;
}

// `rounds` rounds of one phone then `many` phones; the best of each counts.
bool Compare(const std::string& dir, const char* what, const Sizes& sizes, int many, int rounds,
             double goal) {
    double one = 1e9, several = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double a = RunStation(dir, sizes, 1, round);
        const double b = RunStation(dir, sizes, many, round);
        std::printf("  %s round %d: 1 phone %.3f s  %d phones %.3f s\n", what, round, a, many, b);
        std::fflush(stdout);
        if (a < 0 || b < 0) {
            std::printf("%s: run failed\n", what);
            return false;
        }
        one = std::min(one, a);
        several = std::min(several, b);
    }
    const double ratio = several / one;
    std::printf("%s, best of %d: wall(%d) %.3f s  wall(1) %.3f s  ratio %.3f", what, rounds, many,
                several, one, ratio);
    if (goal > 0) std::printf("  (goal <= %.2f)  %s", goal, ratio <= goal ? "ok" : "OVER");
    std::printf("\n");
    return true;
}

// Eight phones with the fleet against eight without, `rounds` rounds each.
bool CompareFleet(const std::string& dir, const std::string& url, int rounds) {
    Sizes code;
    code.code = 1u << 20;
    double without = 1e9, with = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double a = RunStation(dir, code, 8, round);
        const double b = RunStation(dir, code, 8, round + 100, url);
        std::printf("  fleet round %d: 8 phones %.3f s  with --fleet %.3f s\n", round, a, b);
        std::fflush(stdout);
        if (a < 0 || b < 0) {
            std::printf("fleet: run failed\n");
            return false;
        }
        without = std::min(without, a);
        with = std::min(with, b);
    }
    const double ratio = with / without;
    std::printf("8 phones with --fleet against without, best of %d: %.3f s  %.3f s  ratio %.3f"
                "  (goal <= 1.01)  %s\n",
                rounds, with, without, ratio, ratio <= 1.01 ? "ok" : "OVER");
    return true;
}

// A backlog of `records` ledger records (begins and ends of as many runs)
// forwarded to an empty database; records per second.
bool Backlog(const std::string& dir, const std::string& url, int records) {
    const std::string path = dir + "/backlog.jsonl";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return false;
        const char* images =
            R"("images":[{"image":"EBOOT","bytes":262144,"sha256":"1ac891a486b8a1ac891a486b8a1ac891a486b8a1ac891a486b8a1ac891a486b8aa"},)"
            R"({"image":"PDA","bytes":16777216,"sha256":"654eec103cdc654eec103cdc654eec103cdc654eec103cdc654eec103cdc654e"},)"
            R"({"image":"PHONE","bytes":4718592,"sha256":"7e6fa2eda7df7e6fa2eda7df7e6fa2eda7df7e6fa2eda7df7e6fa2eda7df7e6f"}],)"
            R"("options":{"efs_clear":false,"boot_update":false,"nand_mask":null,"upgrader":false})";
        for (int i = 0; i < records / 2; ++i) {
            const std::string id = NewRunId();
            const int n = i + 1;
            std::fprintf(f,
                         R"({"record":"begin","run_id":"%s","station":"bench-%d","phone":%d,)"
                         R"("usb_path":"1-1.%d","label":"A%d","usb_serial":null,"slot":%d,%s,)"
                         R"("time":"2026-12-15T08:00:00.000Z"})"
                         "\n",
                         id.c_str(), n % 100, n, n % 8 + 1, n % 8 + 1, n % 8, images);
            std::fprintf(f,
                         R"({"record":"end","run_id":"%s","station":"bench-%d","phone":%d,)"
                         R"("usb_path":"1-1.%d","label":"A%d","usb_serial":null,"slot":%d,)"
                         R"("com_port":3,%s,"outcome":"completed","cause":"none","phase":3,)"
                         R"("text":"Download Completed...","start":"2026-12-15T08:00:00.000Z",)"
                         R"("end":"2026-12-15T08:00:41.300Z","duration_ms":41300})"
                         "\n",
                         id.c_str(), n % 100, n, n % 8 + 1, n % 8 + 1, n % 8, images);
        }
        std::fclose(f);
    }
    CFleetForwarder forwarder(std::make_unique<CPostgresFleet>(url), path);
    const auto t0 = Steady::now();
    forwarder.Start();
    forwarder.Finish(600000);
    const double s = std::chrono::duration<double>(Steady::now() - t0).count();
    if (forwarder.Unsent() != 0) {
        std::printf("backlog: %llu unsent\n", static_cast<unsigned long long>(forwarder.Unsent()));
        return false;
    }
    std::printf("backlog of %d records forwarded in %.3f s: %.0f records per second\n", records, s,
                records / s);
    return true;
}

double LoadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Sizes may be made smaller for a quick look: station_bench [CODE MB] [ROUNDS];
    // station_bench --fleet [ROUNDS] measures the fleet's forwarding alone.
    if (argc > 1 && std::string(argv[1]) == "--fleet") {
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
        const std::string dir = MakeTempDir("orvane-station-bench");
        PgCluster cluster;
        if (dir.empty() || rounds <= 0 || !cluster.Ready()) {
            std::fprintf(stderr, "fleet: %s\n", cluster.Error().c_str());
            return 1;
        }
        ::setenv("PGPASSFILE", cluster.PassFile().c_str(), 1);
        std::printf("load average at start: %.2f\n", LoadAverage());
        int failures = 0;
        if (!CompareFleet(dir, cluster.Url(), rounds)) ++failures;
        if (!Backlog(dir, cluster.Url(), 10000)) ++failures;
        std::printf("load average at end: %.2f\n", LoadAverage());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return failures == 0 ? 0 : 1;
    }
    const std::size_t codeMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    const std::string dir = MakeTempDir("orvane-station-bench");
    if (dir.empty() || codeMb == 0 || rounds <= 0) return 1;
    std::printf("load average at start: %.2f\n", LoadAverage());
    int failures = 0;

    Sizes code;
    code.code = codeMb << 20;
    if (!Compare(dir, "CODE area only", code, 8, rounds, 1.10)) ++failures;

    Sizes full;
    full.eboot = 256u << 10;
    full.os = 16u << 20;
    full.code = 1u << 20;
    if (!Compare(dir, "three images (EBOOT 256 KB, PDA 16 MB, CODE 1 MB)", full, 4, rounds, 0)) {
        ++failures;
    }
    std::printf("load average at end: %.2f\n", LoadAverage());

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
