// Engine benchmarks, each measured side by side in one run against the virtual
// phone (orvane-phonesim's library) on a virtual bus:
//   1. the OS-image phase writing 64 MB vs a minimal C client (run first) speaking the same
//      packets over the same kind of tty (engine / baseline, goal <= 1.10);
//   2. the modem phase writing a 4 MB CODE area vs its floor, the waits it must
//      take (5 ms per block and the fixed waits) (goal <= 1.05);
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
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/DownLoad.h"
#include "image/BufBin.h"
#include "phonelink/DloadFile.h"
#include "phonesim/PhoneSim.h"
#include "pingpong.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "platform/VirtualBus.h"

namespace {

using Bytes = std::vector<BYTE>;
using Steady = std::chrono::steady_clock;
constexpr DWORD CODE_START = 0x00380000;
constexpr int RUN_BOUND_MS = 600000;

double Seconds(Steady::time_point from) {
    return std::chrono::duration<double>(Steady::now() - from).count();
}

Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>((i * 13 + seed + i / 509) & 0xFF);
    return b;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The steady clock, adding up the sleeps asked for: the floor of a phase.
class CountingClock final : public IClock {
public:
    void Sleep(std::uint32_t ms) override {
        m_total += ms;
        SteadyClock::Instance().Sleep(ms);
    }
    std::uint64_t NowMs() override { return SteadyClock::Instance().NowMs(); }
    std::uint64_t TotalMs() const { return m_total; }
    void Reset() { m_total = 0; }

private:
    std::atomic<std::uint64_t> m_total{0};
};

// The main window for slot 0: arrivals create and start the downloader.
class Window : public IDownloadOwner {
public:
    Window(const std::string& busDir, IClock& clock) : m_bus(busDir), m_clock(clock) {
        m_loop.SetMessageHandler(
            [this](unsigned msg, std::uintptr_t w, std::intptr_t) { OnMessage(msg, w); });
        m_bus.StartWatching();
        m_loop.Watch(m_bus.PollFd(), [this] {
            for (const DeviceChange& c : m_bus.TakeChanges()) {
                if (c.nEventType != DBT_DEVICEARRIVAL) continue;
                if (c.dwDeviceType == DBT_DEVTYP_DEVICEINTERFACE) m_loop.Post(WM_USB_ARRIVED, 0, 0);
                if (c.dwDeviceType == DBT_DEVTYP_PORT)
                    m_loop.Post(WM_PORT_ARRIVED, VirtualPortNumber(c.strPortName), 0);
            }
        });
    }
    ~Window() override {
        m_dl.reset();
        m_loop.Unwatch(m_bus.PollFd());
    }
    void Select(bool eboot, bool pda, bool phone) {
        m_checks[IDC_CHECK_EBOOT] = eboot;
        m_checks[IDC_CHECK_PDA] = pda;
        m_checks[IDC_CHECK_PHONE] = phone;
    }
    bool Run(const std::function<bool()>& done) { return m_loop.RunUntil(done, RUN_BOUND_MS); }
    void WaitWorker() {
        while (m_dl && m_dl->IsWorkerRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Variant GetVariant() const override { return Variant::Downloader; }
    OwnerState& State() override { return m_state; }
    bool IsChecked(int id) override { return m_checks[id].load(); }
    void SetChecked(int id, bool on) override { m_checks[id] = on; }
    void EnableControl(int, bool) override {}
    void SetSlotColour(int, unsigned) override {}
    void SetSlotLabelText(int, std::string_view) override {}
    void PostMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        m_loop.Post(msg, w, l);
    }
    void PumpMessages() override { m_loop.Pump(); }
    void ShowDownloadCompleted() override {
        m_loop.PostTask([this] { ++m_boxes; });
    }
    DownloadInfo* GetDownloadInfo() override { return &m_info; }
    CDloadFile& PhoneFile() override { return m_phone; }
    IClock& Clock() override { return m_clock; }
    IDeviceBus& Bus() override { return m_bus; }

    DownloadInfo m_info;
    PhoneInfo m_phoneInfo;
    CBufBin m_os;
    CDloadFile m_phone;
    std::unique_ptr<CDownLoad> m_dl;
    std::atomic<int> m_finished{0}, m_boxes{0};
    std::atomic<bool> m_usbOpen{false}, m_portOpen{false};

private:
    void OnMessage(unsigned msg, std::uintptr_t w) {
        if (msg == WM_USB_ARRIVED) {
            if (!m_dl) m_dl = std::make_unique<CDownLoad>(this, 0);
            m_usbOpen = m_dl->StartDownload(&m_info, 0) == TRUE;
        } else if (msg == WM_PORT_ARRIVED) {
            const int port = static_cast<int>(w);
            if (!m_dl) m_dl = std::make_unique<CDownLoad>(this, port);
            m_dl->m_nPhonePort = port;
            m_phoneInfo.nPort = port;
            m_portOpen = m_dl->StartPhoneDownload(&m_phoneInfo, 0) == TRUE;
        } else if (msg == WM_DOWNLOAD_FINISHED) {
            ++m_finished;
            m_state.bRunning = false;
        }
    }

    PollMessageLoop m_loop;
    VirtualBus m_bus;
    IClock& m_clock;
    OwnerState m_state;
    std::map<int, std::atomic<bool>> m_checks;
};

std::string MakeTempDir() {
    char pattern[] = "/tmp/orvane-bench-XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
}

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
        window.m_os.SetOs(os.data(), static_cast<DWORD>(os.size()));
        window.m_info.pOsBuf = &window.m_os;
        window.m_info.dwOsLen = static_cast<DWORD>(os.size());
        PhoneSim sim(cfg);
        if (!sim.Start() || !window.Run([&] { return window.m_usbOpen.load(); })) return false;
        const auto t0 = Steady::now();
        window.m_dl->StartDownload(0);
        if (!window.Run([&] { return window.m_finished > 0; })) return false;
        engine = Seconds(t0);
        window.WaitWorker();
        if (!sim.Wait(30000) || !sim.Report().Passed()) {
            std::fprintf(stderr, "engine run: %s\n", sim.Report().Summary().c_str());
            return false;
        }
    }
    return true;
}

// 2. Modem phase with a CODE area of `codeBytes`: elapsed vs the sleeps it asked for.
bool BenchModemPhase(const std::string& dir, std::size_t codeBytes, double& elapsed,
                     double& floor) {
    const Bytes phone = Pattern(CODE_START + codeBytes, 7);
    const std::string path = dir + "/modem.bin";
    if (!WriteFile(path, phone)) return false;
    PhoneSimConfig cfg;
    cfg.busDir = dir + "/modem";
    cfg.startIn = StartMode::Modem;
    cfg.phoneImage = ImageRef::FromFile(path);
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
    floor = static_cast<double>(clock.TotalMs()) / 1000.0;
    if (!ok || !sim.Wait(30000) || !sim.Report().Passed()) {
        std::fprintf(stderr, "modem run: %s\n", sim.Report().Summary().c_str());
        return false;
    }
    return true;
}

// 3. A child process flashes PDA + PHONE; its peak RSS in KB, or -1.
long BenchPeakRss(const std::string& dir, std::size_t osBytes, std::size_t phoneBytes) {
    const std::string osPath = dir + "/rss-os.bin", phonePath = dir + "/rss-phone.bin";
    if (!WriteFile(osPath, Pattern(osBytes, 3)) || !WriteFile(phonePath, Pattern(phoneBytes, 4)))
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
        window.WaitWorker();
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
    // Sizes may be made smaller for a quick look: engine_bench [OS MB] [CODE MB]
    const std::size_t osMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t codeMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
    const std::string dir = MakeTempDir();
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

    double elapsed = 0, floor = 0;
    if (BenchModemPhase(dir, codeMb << 20, elapsed, floor)) {
        std::printf(
            "modem phase, CODE %zu MB: %.3f s  floor %.3f s  ratio %.3f  (goal <= 1.05)  %s\n",
            codeMb, elapsed, floor, elapsed / floor, elapsed / floor <= 1.05 ? "ok" : "OVER");
    } else {
        std::printf("modem phase: run failed\n");
        ++failures;
    }

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
