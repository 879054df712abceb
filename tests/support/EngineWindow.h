#pragma once
// The main window for slot 0 as a downloader sees it, on a virtual bus (or a
// bus given) with a poll loop: device arrivals create the downloader and open
// the phone's link (interface or COM port), the finish message frees the slot.
// The test (or the benchmark) plays the operator.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/LockedDeviceBus.h"
#include "devices/VirtualBus.h"
#include "engine/DownLoad.h"
#include "image/BufBin.h"
#include "phonelink/DloadFile.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"

class EngineWindow : public IDownloadOwner, public ILogOutput, public IProgressOutput {
public:
    struct Options {
        IClock* clock = nullptr;  // the window's own fake clock when not given
        int runBoundMs = 30000;   // bound of every wait of a run
        bool showOutputs = true;  // the downloader's log and progress come to the window
        IDeviceBus* bus = nullptr;  // watched instead of the virtual bus in busDir when given
    };

    EngineWindow(const std::string& busDir, Options options);
    explicit EngineWindow(const std::string& busDir) : EngineWindow(busDir, Options{}) {}
    ~EngineWindow() override;

    // The operator's choice of images to write.
    void Select(bool eboot, bool pda, bool phone);
    // Gives the downloader these images (kept by the window) and the PHONE image's length.
    void SetEboot(const std::vector<BYTE>& image);
    void SetOs(const std::vector<BYTE>& image);
    // Runs the message loop until `done` holds or the run bound passes; returns done().
    bool Run(const std::function<bool()>& done);
    // The operator presses Start.
    void Start();
    // The worker has ended (its last step follows its last post), bounded by the run bound.
    bool WorkerEnds();

    // ILogOutput, IProgressOutput
    void ReplaceLog(std::string_view text) override;
    void AppendLog(std::string_view piece) override;
    void SetProgress(int percent, std::string_view caption) override;

    // IDownloadOwner
    Variant GetVariant() const override { return Variant::Downloader; }
    OwnerState& State() override { return m_state; }
    bool IsChecked(int id) override { return m_checks[id].load(); }
    void SetChecked(int id, bool on) override { m_checks[id] = on; }
    void EnableControl(int, bool) override {}
    void SetSlotColour(int, unsigned) override {}
    void SetSlotLabelText(int, std::string_view) override {}
    void PostMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    void PumpMessages() override { m_loop.Pump(); }
    // The box is shown on the UI thread; the worker only posts it.
    void ShowDownloadCompleted() override;
    void OnRunEvent(const RunEvent& event) override;
    DownloadInfo* GetDownloadInfo() override { return &m_info; }
    CDloadFile& PhoneFile() override { return m_phone; }
    IClock& Clock() override { return m_clock; }
    IDeviceBus& Bus() override { return m_bus; }

    std::string Log();
    std::string LastProgress();
    // The end events of the runs so far, in order.
    std::vector<RunEvent> Ends();

    DownloadInfo m_info;
    PhoneInfo m_phoneInfo;
    CBufBin m_eboot, m_os;
    CDloadFile m_phone;
    std::unique_ptr<CDownLoad> m_dl;
    std::atomic<int> m_finished{0}, m_boxes{0};
    std::atomic<bool> m_usbOpen{false}, m_portOpen{false};

private:
    void Attach();
    void OnMessage(unsigned msg, std::uintptr_t w);

    Options m_options;
    FakeClock m_ownClock;
    IClock& m_clock;
    PollMessageLoop m_loop;
    std::unique_ptr<VirtualBus> m_virtualBus;  // unless a bus is given
    CLockedDeviceBus m_bus;  // the worker asks it for its phone's USB path
    OwnerState m_state;
    std::map<int, std::atomic<bool>> m_checks;
    std::mutex m_mutex;
    std::string m_log;
    std::string m_lastProgress;
    std::vector<RunEvent> m_ends;
};
