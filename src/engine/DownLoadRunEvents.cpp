// The downloader's run events: a run opens at an arrival's link opening or the
// operator's start and closes with exactly one end; what happens in between
// (start, phases, progress, log) is handed to the owner in order.
#include <utility>

#include "devices/DeviceBus.h"
#include "engine/DownLoad.h"
#include "pdalink/UsbInterface.h"
#include "phonelink/WinRs232c.h"

namespace {
// The text shown for an ending, without its line end and trailing blanks.
std::string ShownText(std::string_view shown) {
    const std::size_t end = shown.find_last_not_of(" \r\n");
    return std::string(end == std::string_view::npos ? std::string_view()
                                                     : shown.substr(0, end + 1));
}
RunEvent EventOf(RunEventKind kind, int nSlot) {
    RunEvent e;
    e.kind = kind;
    e.slot = nSlot;
    return e;
}
}  // namespace

void CDownLoad::BeginRun() {
    std::lock_guard lock(m_eventMutex);
    if (m_bRunOpen) return;
    m_bRunOpen = true;
    m_runPhase = RunPhase::None;
    m_nLastPercent = -1;
}

std::string CDownLoad::RunUsbPath() {
    if (m_bByUsbPath) return m_strUsbPath;
    IDeviceBus& bus = m_pOwner->Bus();
    if (m_Usb->IsOpen()) return bus.UsbPathOf(m_Usb->DevicePath());
    const int port = m_nPhonePort;
    return port != 0 && m_Serial->IsOpen() ? bus.UsbPathOf(bus.PortPath(port)) : std::string();
}

bool CDownLoad::Report(RunEvent event) {
    // A run's start and phases name the phone they write, whatever its owner
    // recorded of its arrival (a phone connected before the program started,
    // or after the operator's start): what guards the run needs it.
    const bool names = event.kind == RunEventKind::Start || event.kind == RunEventKind::Phase;
    if (names && event.usbPath.empty()) event.usbPath = RunUsbPath();
    std::lock_guard lock(m_eventMutex);
    if (!m_bRunOpen) return false;
    event.ms = m_clock.NowMs();
    if (event.kind == RunEventKind::Phase) {
        m_runPhase = event.phase;
        m_nLastPercent = -1;
    } else if (event.kind == RunEventKind::Progress) {
        if (event.percent == m_nLastPercent) return true;
        m_nLastPercent = event.percent;
        event.phase = m_runPhase;
    } else if (event.kind == RunEventKind::End) {
        m_bRunOpen = false;
        event.phase = m_runPhase;
    }
    m_pOwner->OnRunEvent(event);
    return true;
}

void CDownLoad::ReportStart(int nSlot) { Report(EventOf(RunEventKind::Start, nSlot)); }

void CDownLoad::ReportPhase(int nSlot, RunPhase phase) {
    RunEvent e = EventOf(RunEventKind::Phase, nSlot);
    e.phase = phase;
    Report(std::move(e));
}

void CDownLoad::ReportProgress(int nSlot, int nPercent) {
    RunEvent e = EventOf(RunEventKind::Progress, nSlot);
    e.percent = nPercent;
    Report(std::move(e));
}

void CDownLoad::ReportEnd(int nSlot, EndCause cause, std::string_view shown) {
    Report(MakeEnd(nSlot, RunPhase::None, cause, ShownText(shown), 0));
}

EndCause CDownLoad::UsbEndCause(EndCause waitCause) {
    if (Stopping() || !m_Usb->IsOpen()) return EndCause::Stopped;
    return m_Usb->IsLinkGone() ? EndCause::Removed : waitCause;
}

EndCause CDownLoad::SerialEndCause(EndCause waitCause) {
    if (Stopping() || !m_Serial->IsOpen()) return EndCause::Stopped;
    return m_Serial->IsLinkGone() ? EndCause::Removed : waitCause;
}
