// The downloader object: construction and destruction, its outputs, the reset to
// idle, and what the phases read of the owner's selection.
#include "engine/DownLoad.h"

#include <cstdio>

#include "pdalink/UsbInterface.h"
#include "phonelink/WinRs232c.h"
#include "platform/Clock.h"
#include "platform/Trace.h"

std::atomic<bool> g_bUsbOpening{false};

namespace {
// A downloader's log entry is formatted into a buffer of this size and cut to it.
constexpr std::size_t LOG_ENTRY_BUFFER = 256;

bool ValidSlot(int nSlot) { return nSlot >= 0 && nSlot < MAX_SLOTS; }
}  // namespace

CDownLoad::CDownLoad(IDownloadOwner* pOwner, int nPhonePort)
    : m_nPhonePort(nPhonePort),
      m_pOwner(pOwner),
      m_clock(pOwner->Clock()),
      m_Usb(std::make_unique<CUsbInterface>(pOwner->Bus(), pOwner->Clock())),
      m_Serial(std::make_unique<CWinRs232cSync>(pOwner->Bus(), pOwner->Clock())) {
    // Attached here, so that a downloader that never saw a USB arrival (one made
    // for a COM arrival or after a reset) still has the owner's image record.
    m_pDownloadInfo = pOwner->GetDownloadInfo();
}

CDownLoad::~CDownLoad() {
    // A run still open ends here, stopped.
    ReportEnd(m_nSlot, EndCause::Stopped, "");
    m_bStop = true;
    // Closing the links ends a read of the worker at once; the phases then take
    // their time-out paths and the worker ends.
    m_Usb->Close();
    if (m_Serial->IsOpen()) m_Serial->Close();
    WaitForWorkers();
}

void CDownLoad::Stop() {
    m_bStop = true;
    m_Usb->Close();
    if (m_Serial->IsOpen()) m_Serial->Close();
}

void CDownLoad::WaitForWorkers() {
    // Each thread joins the one started before it, so the latest ones stand for all.
    if (m_sync.joinable()) m_sync.join();
    if (m_worker.joinable()) m_worker.join();
}

void CDownLoad::SetProgressCtrl(IProgressOutput* pProgress) {
    std::lock_guard lock(m_outMutex);
    m_pProgress = pProgress;
}

void CDownLoad::SetLogCtrl(ILogOutput* pLog) {
    std::lock_guard lock(m_outMutex);
    m_pLogEdit = pLog;
}

void CDownLoad::DetachProgressCtrl() {
    std::lock_guard lock(m_outMutex);
    m_pProgress = nullptr;
}

void CDownLoad::DetachLogCtrl() {
    std::lock_guard lock(m_outMutex);
    m_pLogEdit = nullptr;
    m_strLog.clear();
    m_bLogRestart = true;
}

void CDownLoad::InitDownloader(int nSlot) {
    // A reset while a run is open (Ctrl-C, a front end giving up) stops that run;
    // the endings of the run report their own end before they reset.
    ReportEnd(nSlot, EndCause::Stopped, "");
    // The run ends here: a worker still serving it sends nothing more, whatever
    // link this downloader opens next.
    ++m_nRun;
    m_Usb->Close();
    if (m_Serial->IsOpen()) m_Serial->Close();
    {
        std::lock_guard lock(m_outMutex);
        m_strLog.clear();
        m_bLogRestart = true;
        m_nLogLines = 0;
        m_pProgress = nullptr;
        m_pLogEdit = nullptr;
    }
    m_bFlagSet.bStart = false;
    m_bFlagSet.bCreateUSB = false;
    m_bFlagSet.bCreatePhone = false;
    if (ValidSlot(nSlot)) m_pOwner->State().bAwaitPort[nSlot] = false;
}

void CDownLoad::UpdateProgress(int nPercent, std::string_view text) {
    std::lock_guard lock(m_outMutex);
    if (m_pProgress) m_pProgress->SetProgress(nPercent, text);
}

void CDownLoad::LogMessage(const char* format, ...) {
    char entry[LOG_ENTRY_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(entry, sizeof entry, format, args);  // cut to the buffer, never overrun
    va_end(args);
    // Every slot's log reaches the owner as run events, with or without a log window.
    RunEvent event;
    event.kind = RunEventKind::Log;
    event.slot = m_nSlot;
    event.text = entry;
    Report(std::move(event));

    std::lock_guard lock(m_outMutex);
    if (!m_pLogEdit) return;
    m_strLog += entry;
    // The window shows m_strLog: after a reset the text starts afresh and replaces
    // what the window still shows; otherwise the piece is appended.
    if (m_bLogRestart) {
        m_pLogEdit->ReplaceLog(m_strLog);
        m_bLogRestart = false;
    } else {
        m_pLogEdit->AppendLog(entry);
    }
    ++m_nLogLines;
    Trace("%s", entry);
}

std::string CDownLoad::LogLine(const char* format, ...) {
    char entry[LOG_ENTRY_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(entry, sizeof entry, format, args);
    va_end(args);
    LogMessage("%s", entry);
    return entry;
}

void CDownLoad::PumpMessages() { m_pOwner->PumpMessages(); }

BOOL CDownLoad::IsSerialOpen() const { return m_Serial->IsOpen(); }

std::string CDownLoad::LogText() const {
    std::lock_guard lock(m_outMutex);
    return m_strLog;
}

bool CDownLoad::Upgrader() const { return m_pOwner->GetVariant() == Variant::Upgrader; }

bool CDownLoad::IsEbootSelected() {
    return Upgrader() ? m_pOwner->State().bDoEboot.load() : m_pOwner->IsChecked(IDC_CHECK_EBOOT);
}

bool CDownLoad::IsPdaSelected() {
    return Upgrader() ? m_pOwner->State().bDoPda.load() : m_pOwner->IsChecked(IDC_CHECK_PDA);
}

bool CDownLoad::IsPhoneSelected() {
    return Upgrader() ? m_pOwner->State().bDoPhone.load() : m_pOwner->IsChecked(IDC_CHECK_PHONE);
}

bool CDownLoad::IsBootUpdateSelected() {
    return Upgrader() ? m_pOwner->State().bBootUpdate.load() : m_pOwner->IsChecked(IDC_BOOT_UPDATE);
}

void CDownLoad::SetColour(int nSlot, unsigned colour) {
    if (!Upgrader()) m_pOwner->SetSlotColour(nSlot, colour);
}

void CDownLoad::Sleep(DWORD ms) {
    // A downloader being destroyed skips its remaining waits so that the
    // destructor's join is not held up by them.
    if (!Stopping()) m_clock.Sleep(ms);
}

DWORD CDownLoad::StaggerMs() const {
    // Staggers the slots: slot 0 waits 800 ms, slot 7 waits 450 ms.
    return static_cast<DWORD>(800 - 50 * m_nSlot.load());
}
