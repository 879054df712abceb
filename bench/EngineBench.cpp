// Engine benchmarks, each measured side by side in one run against the virtual
// phone (orvane-phonesim's library) on a virtual bus:
//   1. the OS-image phase writing 64 MB vs a minimal C client (run first) speaking the same
//      packets over the same kind of tty (engine / baseline, goal <= 1.10);
//   2. the modem phase writing a 4 MB CODE area vs its floor, the waits it must
//      take (5 ms per block and the fixed waits), best of 3 rounds, for a phone
//      that answers the wake-up jumps (goal <= 1.02) and one that does not (its
//      floor plus the jumps' bound); the completion wait at its end apart;
//   3. peak RSS of a process flashing a 64 MB PDA and a 16 MB PHONE image
//      (goal <= image bytes + 32 MB).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "phonesim/PhoneSim.h"
#include "pingpong.h"
#include "platform/Clock.h"
#include "support/EngineWindow.h"
#include "support/Files.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<BYTE>;
using Steady = std::chrono::steady_clock;
constexpr DWORD CODE_START = 0x00380000;
constexpr int RUN_BOUND_MS = 600000;

double Seconds(Steady::time_point from) {
    return std::chrono::duration<double>(Steady::now() - from).count();
}

// The main window for slot 0 on the phone's bus; the downloader's outputs are not
// shown, so that only the engine's own work is measured.
class Window : public EngineWindow {
public:
    Window(const std::string& busDir, IClock& clock)
        : EngineWindow(busDir, Options{&clock, RUN_BOUND_MS, false}) {}
};

// The steady clock, adding up the sleeps asked for: the floor of a phase.
class CountingClock final : public IClock {
public:
    void Sleep(std::uint32_t ms) override {
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(ms);
        }
        SteadyClock::Instance().Sleep(ms);
        m_lastSleepEndMs = SteadyClock::Instance().NowMs();
    }
    std::uint64_t NowMs() override { return SteadyClock::Instance().NowMs(); }
    // When the latest sleep ended: what a phase does after its last sleep (the
    // modem phase's completion wait) is the time from there.
    std::uint64_t LastSleepEndMs() const { return m_lastSleepEndMs; }
    LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) override {
        return SteadyClock::Instance().WaitReadable(link, boundMs);
    }
    std::uint64_t TotalMs() const {
        std::lock_guard lock(m_mutex);
        std::uint64_t total = 0;
        for (std::uint32_t ms : m_sleeps) total += ms;
        return total;
    }
    std::vector<std::uint32_t> Sleeps() const {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    void Reset() {
        std::lock_guard lock(m_mutex);
        m_sleeps.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_sleeps;
    std::atomic<std::uint64_t> m_lastSleepEndMs{0};
};

// 1. OS image: engine vs baseline, over the virtual phone.
bool BenchOsPhase(const std::string& dir, const Bytes& os, double& engine, double& baseline,
                  int round) {
    {
        PhoneSimConfig cfg;
        cfg.busDir = dir + "/os-baseline" + std::to_string(round);
        cfg.completeLingerMs = 100;
        cfg.osImage = ImageRef::FromBytes(os);
        PhoneSim sim(cfg);
        if (!sim.Start()) return false;
        for (int i = 0; i < 5000 && sim.InterfaceEntry().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (pingpong_os(sim.InterfaceEntry().c_str(), os.data(), static_cast<unsigned>(os.size()),
                        &baseline) != 0)
            return false;
        if (!sim.Wait(30000) || !sim.Report().Passed()) {
            std::fprintf(stderr, "baseline run: %s\n", sim.Report().Summary().c_str());
            return false;
        }
    }
    {
        PhoneSimConfig cfg;
        cfg.busDir = dir + "/os-engine" + std::to_string(round);
        cfg.completeLingerMs = 100;
        cfg.osImage = ImageRef::FromBytes(os);
        FakeClock clock;  // the stagger and poll pauses are not what is measured
        Window window(cfg.busDir, clock);
        window.Select(false, true, false);
        window.SetOs(os);
        PhoneSim sim(cfg);
        if (!sim.Start() || !window.Run([&] { return window.m_usbOpen.load(); })) return false;
        const auto t0 = Steady::now();
        window.m_dl->StartDownload(0);
        if (!window.Run([&] { return window.m_finished > 0; })) return false;
        engine = Seconds(t0);
        window.WorkerEnds();
        if (!sim.Wait(30000) || !sim.Report().Passed()) {
            std::fprintf(stderr, "engine run: %s\n", sim.Report().Summary().c_str());
            return false;
        }
    }
    return true;
}

// 2. Modem phase with a CODE area of `codeBytes`: elapsed vs the sleeps it asked for. The
// phone leaves its first `wakeJumps` jumps unanswered.
bool BenchModemPhase(const std::string& dir, std::size_t codeBytes, unsigned wakeJumps,
                     double& elapsed, double& floor, double& completion,
                     std::vector<std::uint32_t>& sleeps, int round) {
    const Bytes phone = Pattern(CODE_START + codeBytes, 7);
    const std::string path = dir + "/modem.bin";
    if (!WriteBytes(path, phone)) return false;
    PhoneSimConfig cfg;
    cfg.busDir = dir + "/modem" + std::to_string(round);
    cfg.startIn = StartMode::Modem;
    cfg.phoneImage = ImageRef::FromFile(path);
    cfg.wakeJumps = wakeJumps;
    CountingClock clock;
    Window window(cfg.busDir, clock);
    window.Select(false, false, true);
    if (!window.m_phone.Load(path) || !window.m_phone.BuildBlocks()) return false;
    PhoneSim sim(cfg);
    if (!sim.Start() || !window.Run([&] { return window.m_portOpen.load(); })) return false;
    clock.Reset();
    const auto t0 = Steady::now();
    const BOOL ok = window.m_dl->DownloadPhone(0);
    elapsed = Seconds(t0);
    completion = static_cast<double>(SteadyClock::Instance().NowMs() - clock.LastSleepEndMs()) / 1000.0;
    floor = static_cast<double>(clock.TotalMs()) / 1000.0;
    sleeps = clock.Sleeps();
    if (!ok || !sim.Wait(30000) || !sim.Report().Passed()) {
        std::fprintf(stderr, "modem run: %s\n", sim.Report().Summary().c_str());
        return false;
    }
    return true;
}

// 3. A child process flashes PDA + PHONE; its peak RSS in KB, or -1.
long BenchPeakRss(const std::string& dir, std::size_t osBytes, std::size_t phoneBytes) {
    const std::string osPath = dir + "/rss-os.bin", phonePath = dir + "/rss-phone.bin";
    if (!WriteBytes(osPath, Pattern(osBytes, 3)) || !WriteBytes(phonePath, Pattern(phoneBytes, 4)))
        return -1;
    const std::string bus = dir + "/rss";
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        FakeClock clock;
        Window window(bus, clock);
        window.Select(false, true, true);
        const int fd = ::open(osPath.c_str(), O_RDONLY);
        const DWORD osLen = window.m_os.LoadOs(fd);
        ::close(fd);
        window.m_info.pOsBuf = &window.m_os;
        window.m_info.dwOsLen = osLen;
        window.m_info.dwPhoneLen = static_cast<DWORD>(phoneBytes);
        if (osLen != osBytes || !window.m_phone.Load(phonePath) || !window.m_phone.BuildBlocks())
            ::_exit(2);
        const char one = 1;
        if (::write(ready[1], &one, 1) != 1) ::_exit(2);
        if (!window.Run([&] { return window.m_usbOpen.load(); })) ::_exit(3);
        window.m_dl->StartDownload(0);
        if (!window.Run([&] { return window.m_boxes > 0; })) ::_exit(4);
        window.WorkerEnds();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool childReady = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    PhoneSimConfig cfg;
    cfg.busDir = bus;
    cfg.osImage = ImageRef::FromFile(osPath);
    cfg.phoneImage = ImageRef::FromFile(phonePath);
    cfg.portDelayMs = 50;
    std::unique_ptr<PhoneSim> sim;
    if (childReady) {
        sim = std::make_unique<PhoneSim>(cfg);
        sim->Start();
    }
    int status = 0;
    rusage usage{};
    const auto t0 = Steady::now();
    pid_t done = 0;
    while ((done = ::wait4(child, &status, WNOHANG, &usage)) == 0) {
        if (Seconds(t0) > RUN_BOUND_MS / 1000.0) ::kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (sim) {
        sim->Wait(10000);
        if (!sim->Report().Passed())
            std::fprintf(stderr, "rss run: %s\n", sim->Report().Summary().c_str());
    }
    if (done != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    // Sizes may be made smaller for a quick look: engine_bench [OS MB] [CODE MB] [WAKE JUMPS]
    // (the jumps the phone leaves unanswered, 0 or 2; without it both).
    const std::size_t osMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t codeMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
    // Without a jump count, both: a phone that answers the wake-up jumps, and one
    // that leaves both unanswered (its floor is the sleeps plus the jumps' bound).
    std::vector<unsigned> wakeJumpCounts = {0, 2};
    if (argc > 3) wakeJumpCounts = {static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))};
    const std::string dir = MakeTempDir("orvane-bench");
    if (dir.empty()) return 1;
    int failures = 0;

    const std::size_t rssOs = 64u << 20, rssPhone = 16u << 20;
    const long rssKb = BenchPeakRss(dir, rssOs, rssPhone);
    const double rssGoalMb = (rssOs + rssPhone) / 1048576.0 + 32;
    if (rssKb < 0) {
        std::printf("peak RSS: run failed\n");
        ++failures;
    } else {
        std::printf("peak RSS flashing 64 MB PDA + 16 MB PHONE: %.1f MB  (goal <= %.0f MB)  %s\n",
                    rssKb / 1024.0, rssGoalMb, rssKb / 1024.0 <= rssGoalMb ? "ok" : "OVER");
    }

    // Alternating rounds on a shared machine; the best of each side counts.
    constexpr int OS_ROUNDS = 5;
    double engine = 1e9, baseline = 1e9;
    bool osOk = true;
    const Bytes os = Pattern(osMb << 20, 5);
    for (int round = 0; round < OS_ROUNDS && osOk; ++round) {
        double e = 0, b = 0;
        osOk = BenchOsPhase(dir, os, e, b, round);
        std::printf("  OS round %d: engine %.3f s  baseline %.3f s\n", round, e, b);
        engine = std::min(engine, e);
        baseline = std::min(baseline, b);
    }
    if (osOk) {
        std::printf(
            "OS phase %zu MB, best of %d: engine %.3f s  baseline %.3f s  ratio %.3f  (goal <= "
            "1.10)  "
            "%s\n",
            osMb, OS_ROUNDS, engine, baseline, engine / baseline,
            engine / baseline <= 1.10 ? "ok" : "OVER");
    } else {
        std::printf("OS phase: run failed\n");
        ++failures;
    }

    // Rounds again: on a shared machine, time lost to other work only ever adds
    // to a round, and the floor is the same each time; the best round counts.
    // The same sleeps taken alone show what the floor really costs on this
    // machine (a sleep overshoots its time by the timer's wake-up latency).
    constexpr int MODEM_ROUNDS = 3;
    // A jump's reply bound: what the wake-up jumps cost when nothing answers them.
    constexpr double JUMP_BOUND_S = 1.0;
    for (const unsigned wakeJumps : wakeJumpCounts) {
        double best = 1e9, bestCompletion = 0, floor = 0;
        std::vector<std::uint32_t> sleeps;
        bool modemOk = true;
        for (int round = 0; round < MODEM_ROUNDS && modemOk; ++round) {
            double elapsed = 0, completion = 0;
            modemOk = BenchModemPhase(dir, codeMb << 20, wakeJumps, elapsed, floor, completion,
                                      sleeps, round);
            std::printf("  modem round %d (%u wake-up jumps unanswered): %.3f s, of it %.3f s "
                        "after the last sleep\n",
                        round, wakeJumps, elapsed, completion);
            if (elapsed < best) {
                best = elapsed;
                bestCompletion = completion;
            }
        }
        if (!modemOk) {
            std::printf("modem phase: run failed\n");
            ++failures;
            continue;
        }
        const auto t0 = Steady::now();
        for (std::uint32_t ms : sleeps) SteadyClock::Instance().Sleep(ms);
        const double sleepsAlone = Seconds(t0);
        std::printf("  the same %zu sleeps alone: %.3f s (%.3f of the floor)\n", sleeps.size(),
                    sleepsAlone, sleepsAlone / floor);
        // The completion wait (no reply can still come to the last block) is the
        // time after the phase's last sleep; the ratio is given without and with it.
        const double base = floor + (wakeJumps > 0 ? JUMP_BOUND_S : 0.0);
        const double goal = wakeJumps > 0 ? 1.06 : 1.02;
        const double ratio = (best - bestCompletion) / base;
        std::printf(
            "modem phase, CODE %zu MB, %s, best of %d: %.3f s  floor %.3f s%s  ratio %.3f  "
            "(goal <= %.2f)  %s;  completion wait %.3f s, ratio with it %.3f\n",
            codeMb, wakeJumps > 0 ? "wake-up jumps unanswered" : "wake-up jumps answered",
            MODEM_ROUNDS, best, floor, wakeJumps > 0 ? " + jump bound 1.000 s" : "", ratio, goal,
            ratio <= goal ? "ok" : "OVER", bestCompletion, best / base);
    }

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
