// The engine against the virtual phone on a virtual bus: the test plays the main
// window (device changes turned into arrivals, the operator's start), the phone
// checks what it received.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/DownLoad.h"
#include "image/BufBin.h"
#include "phonelink/DloadFile.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "platform/VirtualBus.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr DWORD CODE_START = 0x00380000;
// Bound of every wait of a run; far above what a run takes.
constexpr int RUN_BOUND_MS = 30000;

Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>((i * 13 + seed + i / 509) & 0xFF);
    return b;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/orvane-engine-e2e-XXXXXX";
        if (::mkdtemp(pattern)) m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The main window for one slot: arrivals create and start the downloader, the
// finish message frees the slot.
class Window : public IDownloadOwner, public ILogOutput, public IProgressOutput {
public:
    explicit Window(const std::string& busDir) : m_bus(busDir) {
        m_loop.SetMessageHandler(
            [this](unsigned msg, std::uintptr_t w, std::intptr_t l) { OnMessage(msg, w, l); });
        m_bus.StartWatching();
        m_loop.Watch(m_bus.PollFd(), [this] {
            for (const DeviceChange& c : m_bus.TakeChanges()) {
                if (c.nEventType != DBT_DEVICEARRIVAL) continue;
                if (c.dwDeviceType == DBT_DEVTYP_DEVICEINTERFACE) m_loop.Post(WM_USB_ARRIVED, 0, 0);
                if (c.dwDeviceType == DBT_DEVTYP_PORT)
                    m_loop.Post(WM_PORT_ARRIVED, VirtualPortNumber(c.strPortName), 0);
            }
        });
        for (auto& f : m_state.bSlotFree) f = true;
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
    // The operator presses Start.
    void Start() {
        if (m_checks[IDC_CHECK_EBOOT] || m_checks[IDC_CHECK_PDA])
            m_dl->StartDownload(0);
        else
            m_dl->StartPhoneDownload(0);
    }
    // The worker has ended (its last step follows its last post), bounded.
    bool WorkerEnds() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(RUN_BOUND_MS);
        while (m_dl && m_dl->IsWorkerRunning()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // ILogOutput, IProgressOutput
    void ReplaceLog(std::string_view text) override { Add(std::string(text)); }
    void AppendLog(std::string_view piece) override { Add(std::string(piece)); }
    void SetProgress(int, std::string_view caption) override {
        std::lock_guard lock(m_mutex);
        m_lastProgress = caption;
    }

    // IDownloadOwner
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
    // The box is shown on the UI thread; the worker only posts it.
    void ShowDownloadCompleted() override {
        m_loop.PostTask([this] { ++m_boxes; });
    }
    DownloadInfo* GetDownloadInfo() override { return &m_info; }
    CDloadFile& PhoneFile() override { return m_phone; }
    IClock& Clock() override { return m_clock; }
    IDeviceBus& Bus() override { return m_bus; }

    std::string Log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    std::string LastProgress() {
        std::lock_guard lock(m_mutex);
        return m_lastProgress;
    }

    DownloadInfo m_info;
    PhoneInfo m_phoneInfo;
    CBufBin m_eboot, m_os;
    CDloadFile m_phone;
    std::unique_ptr<CDownLoad> m_dl;
    std::atomic<int> m_finished{0}, m_boxes{0}, m_usbArrivals{0}, m_portArrivals{0};
    std::atomic<bool> m_usbOpen{false}, m_portOpen{false};

private:
    void Add(std::string piece) {
        std::lock_guard lock(m_mutex);
        m_log += piece;
    }
    void Attach() {
        m_dl->SetLogCtrl(this);
        m_dl->SetProgressCtrl(this);
    }
    void OnMessage(unsigned msg, std::uintptr_t w, std::intptr_t) {
        if (msg == WM_USB_ARRIVED) {
            ++m_usbArrivals;
            if (!m_dl) m_dl = std::make_unique<CDownLoad>(this, 0);
            Attach();
            m_state.bSlotFree[0] = false;
            m_usbOpen = m_dl->StartDownload(&m_info, 0) == TRUE;
        } else if (msg == WM_PORT_ARRIVED) {
            ++m_portArrivals;
            const int port = static_cast<int>(w);
            if (!m_dl) m_dl = std::make_unique<CDownLoad>(this, port);
            m_dl->m_nPhonePort = port;
            m_phoneInfo.nPort = port;
            Attach();
            m_portOpen = m_dl->StartPhoneDownload(&m_phoneInfo, 0) == TRUE;
        } else if (msg == WM_DOWNLOAD_FINISHED) {
            ++m_finished;
            m_state.bSlotFree[w] = true;
            m_state.bRunning = false;
        }
    }

    PollMessageLoop m_loop;
    VirtualBus m_bus;
    FakeClock m_clock;
    OwnerState m_state;
    std::map<int, std::atomic<bool>> m_checks;
    std::mutex m_mutex;
    std::string m_log;
    std::string m_lastProgress;
};

class EngineE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        eboot = Pattern(2600, 1);
        os = Pattern(70000, 2);
        phone = Pattern(CODE_START + 9000, 3);
        phonePath = dir.Path() + "/phone.bin";
        FILE* f = std::fopen(phonePath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(phone.data(), 1, phone.size(), f);
        std::fclose(f);
        NewWindow();
    }
    void TearDown() override { window.reset(); }

    // A fresh main window holding the three images, watching the bus.
    void NewWindow() {
        window.reset();
        window = std::make_unique<Window>(BusDir());
        window->m_eboot.SetEboot(eboot.data(), static_cast<DWORD>(eboot.size()));
        window->m_os.SetOs(os.data(), static_cast<DWORD>(os.size()));
        window->m_info = {&window->m_eboot,
                          &window->m_os,
                          0,
                          0,
                          static_cast<DWORD>(eboot.size()),
                          static_cast<DWORD>(os.size()),
                          static_cast<DWORD>(phone.size()),
                          0};
        ASSERT_TRUE(window->m_phone.Load(phonePath));
        ASSERT_TRUE(window->m_phone.BuildBlocks());
    }
    std::string BusDir() const { return dir.Path() + "/bus"; }

    PhoneSimConfig Config(bool e, bool p, bool ph) {
        PhoneSimConfig cfg;
        cfg.busDir = BusDir();
        cfg.comPort = 4;
        cfg.portDelayMs = 50;
        cfg.completeLingerMs = 500;
        cfg.osRequestSizes = {5000, 1008, 20000};
        if (e) cfg.ebootImage = ImageRef::FromBytes(eboot);
        if (p) cfg.osImage = ImageRef::FromBytes(os);
        if (ph) cfg.phoneImage = ImageRef::FromBytes(phone);
        return cfg;
    }

    TempDir dir;
    std::unique_ptr<Window> window;
    Bytes eboot, os, phone;
    std::string phonePath;
};

struct StartRow {
    bool eboot, pda, phone;
};

// Every row of the start table through the operator's start and the arrivals.
TEST_F(EngineE2e, StartTableRows) {
    const StartRow rows[] = {{true, false, false}, {false, true, false}, {true, true, false},
                             {true, false, true},  {false, true, true},  {true, true, true},
                             {false, false, true}};
    for (const StartRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.eboot) + std::to_string(row.pda) +
                     std::to_string(row.phone));
        NewWindow();
        window->Select(row.eboot, row.pda, row.phone);

        PhoneSim sim(Config(row.eboot, row.pda, row.phone));
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(window->Run([&] { return window->m_usbOpen.load(); }));
        window->Start();
        ASSERT_TRUE(window->Run([&] { return window->m_boxes > 0 && window->m_finished > 0; }))
            << window->Log();
        ASSERT_TRUE(window->WorkerEnds());
        EXPECT_FALSE(window->State().bRunning);
        ASSERT_TRUE(sim.Wait(RUN_BOUND_MS));
        const PhoneSimReport r = sim.Report();
        EXPECT_TRUE(r.Passed()) << r.Summary();
        EXPECT_EQ(r.ending, row.phone ? "modem done" : "complete");
        EXPECT_EQ(r.eboot.complete, row.eboot);
        EXPECT_EQ(r.os.complete, row.pda);
        EXPECT_EQ(r.handedOver, row.phone);
        EXPECT_EQ(window->m_boxes, 1);
        EXPECT_EQ(window->m_finished, 1);
        EXPECT_EQ(window->LastProgress(), "Download Completed...");
        window.reset();
    }
}

// PHONE only with the COM port already open when the operator starts.
TEST_F(EngineE2e, PhoneOnlyWithPortAlreadyOpen) {
    window->Select(false, false, true);
    PhoneSimConfig cfg = Config(false, false, true);
    cfg.startIn = StartMode::Modem;
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ASSERT_TRUE(window->Run([&] { return window->m_portOpen.load(); }));
    EXPECT_FALSE(window->m_dl->IsWorkerRunning());
    window->Start();
    ASSERT_TRUE(window->Run([&] { return window->m_boxes > 0 && window->m_finished > 0; }));
    ASSERT_TRUE(window->WorkerEnds());
    ASSERT_TRUE(sim.Wait(RUN_BOUND_MS));
    EXPECT_TRUE(sim.Report().Passed()) << sim.Report().Summary();
    EXPECT_EQ(sim.Report().ending, "modem done");
}

// The phone unplugged in each phase: the run ends on the phase's failure path.
TEST_F(EngineE2e, UnplugDuringEachPhase) {
    // Finish messages: a failed phase 1 is followed by phase 2 failing on the closed
    // link; a failed block by the modem phase's own failure ending.
    const std::tuple<SimStep, unsigned, int> points[] = {
        {SimStep::EbootRequest, 1, 2}, {SimStep::OsAck, 5, 1}, {SimStep::Block, 3, 2}};
    for (auto [step, n, finishes] : points) {
        SCOPED_TRACE(SimStepName(step));
        NewWindow();
        window->Select(true, true, true);
        PhoneSimConfig cfg = Config(false, false, false);
        cfg.faults.unplugAt = FaultPoint{step, n, 1};
        PhoneSim sim(cfg);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(window->Run([&] { return window->m_usbOpen.load(); }));
        window->Start();
        ASSERT_TRUE(window->Run([&, finishes = finishes] {
            return window->m_finished >= finishes;
        })) << window->Log();
        ASSERT_TRUE(window->WorkerEnds());
        EXPECT_EQ(window->m_finished, finishes);
        EXPECT_EQ(window->m_boxes, 0);
        ASSERT_TRUE(sim.Wait(RUN_BOUND_MS));
        EXPECT_EQ(sim.Report().ending, "unplugged");
        window.reset();
    }
}

}  // namespace
