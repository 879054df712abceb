/*
 * Stands in for the main window of one download slot: bus arrivals become messages, the messages
 * create the downloader and open its links, and Start sets it writing. An arrival takes effect
 * only as the poll loop is run. Log, progress and end events share one mutex, so the worker can
 * report them while the test reads. Start needs an arrival handled first, since that is what makes
 * m_dl.
 */
#include "support/EngineWindow.h"

#include <chrono>
#include <thread>

#include "support/LoopUntil.h"

// The references bind to members of this object, so m_ownClock and m_virtualBus must stay declared
// ahead of m_clock and m_bus.
EngineWindow::EngineWindow(const std::string& busDir, Options options)
    : m_options(options),
      m_clock(options.clock ? *options.clock : m_ownClock),
      m_virtualBus(options.bus ? nullptr : std::make_unique<VirtualBus>(busDir)),
      m_bus(options.bus ? *options.bus : *m_virtualBus) {
    m_loop.SetMessageHandler(
        [this](unsigned msg, std::uintptr_t w, std::intptr_t) { OnMessage(msg, w); });
    m_bus.StartWatching();
    m_loop.Watch(m_bus.PollFd(), [this] {
        for (const DeviceChange& c : m_bus.TakeChanges()) {
            // Changes other than arrivals are dropped; an arrival is only posted here, and
            // OnMessage acts on it.
            if (c.nEventType != DBT_DEVICEARRIVAL) continue;
            if (c.dwDeviceType == DBT_DEVTYP_DEVICEINTERFACE) m_loop.Post(WM_USB_ARRIVED, 0, 0);
            if (c.dwDeviceType == DBT_DEVTYP_PORT)
                m_loop.Post(WM_PORT_ARRIVED, VirtualPortNumber(c.strPortName), 0);
        }
    });
    for (auto& f : m_state.bSlotFree) f = true;
}

EngineWindow::~EngineWindow() {
    // m_dl is declared before the loop, bus and mutex and would outlive them, so it is destroyed
    // by hand first.
    m_dl.reset();
    m_loop.Unwatch(m_bus.PollFd());
}

void EngineWindow::Select(bool eboot, bool pda, bool phone) {
    m_checks[IDC_CHECK_EBOOT] = eboot;
    m_checks[IDC_CHECK_PDA] = pda;
    m_checks[IDC_CHECK_PHONE] = phone;
}

void EngineWindow::SetEboot(const std::vector<BYTE>& image) {
    m_eboot.SetEboot(image.data(), static_cast<DWORD>(image.size()));
    m_info.pEbootBuf = &m_eboot;
    m_info.dwEbootLen = static_cast<DWORD>(image.size());
}

void EngineWindow::SetOs(const std::vector<BYTE>& image) {
    m_os.SetOs(image.data(), static_cast<DWORD>(image.size()));
    m_info.pOsBuf = &m_os;
    m_info.dwOsLen = static_cast<DWORD>(image.size());
}

bool EngineWindow::Run(const std::function<bool()>& done) {
    return RunLoopUntil(m_loop, done, m_options.runBoundMs);
}

void EngineWindow::Start() {
    // EBOOT or PDA selects StartDownload even with PHONE ticked as well; otherwise the phone
    // download starts.
    if (m_checks[IDC_CHECK_EBOOT] || m_checks[IDC_CHECK_PDA])
        m_dl->StartDownload(0);
    else
        m_dl->StartPhoneDownload(0);
}

bool EngineWindow::WorkerEnds() {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.runBoundMs);
    // The loop is not run while waiting; with no downloader the wait succeeds at once.
    while (m_dl && m_dl->IsWorkerRunning()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void EngineWindow::ReplaceLog(std::string_view text) {
    std::lock_guard lock(m_mutex);
    // Added at the end, so Log() still holds the text that came before.
    m_log += text;
}

void EngineWindow::AppendLog(std::string_view piece) {
    std::lock_guard lock(m_mutex);
    m_log += piece;
}

void EngineWindow::SetProgress(int, std::string_view caption) {
    std::lock_guard lock(m_mutex);
    m_lastProgress = caption;
}

void EngineWindow::PostMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) {
    m_loop.Post(msg, w, l);
}

void EngineWindow::ShowDownloadCompleted() {
    m_loop.PostTask([this] { ++m_boxes; });
}

std::string EngineWindow::Log() {
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::string EngineWindow::LastProgress() {
    std::lock_guard lock(m_mutex);
    return m_lastProgress;
}

void EngineWindow::Attach() {
    if (!m_options.showOutputs) return;
    m_dl->SetLogCtrl(this);
    m_dl->SetProgressCtrl(this);
}

void EngineWindow::OnMessage(unsigned msg, std::uintptr_t w) {
    if (msg == WM_USB_ARRIVED) {
        if (!m_dl) m_dl = std::make_unique<CDownLoad>(this, 0);
        Attach();
        m_state.bSlotFree[0] = false;
        m_usbOpen = m_dl->StartDownload(&m_info, 0) == TRUE;
    } else if (msg == WM_PORT_ARRIVED) {
        const int port = static_cast<int>(w);
        if (!m_dl) m_dl = std::make_unique<CDownLoad>(this, port);
        // A downloader kept from an earlier arrival may carry another port, or 0 from the
        // interface branch.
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

void EngineWindow::OnRunEvent(const RunEvent& event) {
    if (event.kind != RunEventKind::End) return;
    std::lock_guard lock(m_mutex);
    m_ends.push_back(event);
}

std::vector<RunEvent> EngineWindow::Ends() {
    std::lock_guard lock(m_mutex);
    // A copy made under the lock, so later events do not change what the caller holds.
    return m_ends;
}
