// Device arrival and removal: the device-change handler, the USB and COM
// arrival handlers, and the device-event records of the log file. The first
// number of each record is the line of this file that writes it.
#include <algorithm>
#include <string>
#include <vector>

#include "pdalink/UsbInterface.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "station/PortName.h"
#include "station/PortPairing.h"
#include "station/Station.h"
#include "station/StationOutputs.h"

// One device-event record: "[LogFile <line>] <text> = <event type>\r\n".
#define DEVICE_RECORD(text, eventType) \
    WriteLogFile("[LogFile %d] " text " = %d\r\n", __LINE__, static_cast<int>(eventType))

BOOL COrvaneStation::OnDeviceChange(const DeviceChange& change) {
    const unsigned nEventType = change.nEventType;
    Trace("******** Device Change, nEventType = %d\r\n", static_cast<int>(nEventType));
    DEVICE_RECORD("Device Change Mask Value", nEventType);

    const bool bPort = change.dwDeviceType == DBT_DEVTYP_PORT;
    const RunDevice device = bPort ? RunDevice::Port : RunDevice::Interface;
    const int comNumber =
        bPort && IsComName(change.strPortName) ? ComNumberOf(change.strPortName) : 0;
    if (nEventType == DBT_DEVICEARRIVAL) {
        DEVICE_RECORD("DBT_DEVICEARRIVAL Mask Value", nEventType);
        bool taken = false;
        for (int j = 0; j < MAX_SLOTS; ++j) {
            DEVICE_RECORD("DBT_DEVICEARRIVAL for Loop Start", nEventType);
            if (m_state.bSlotFree[j] && !m_state.bAwaitPort[j] && !m_state.bRunning) {
                // Any device takes a free idle slot, whatever its type.
                m_state.bSlotFree[j] = false;
                m_strUsbPath[j] = change.strUsbPath;
                SetSlotUsbPath(j, change.strUsbPath);
                Trace("DBT_DEVICEARRIVAL == %d[%d]\r\n", j, static_cast<int>(m_clock.NowMs()));
                ReportDevice(MakeArrival(j, device, comNumber, m_clock.NowMs()));
                ArrivalForSlot(j);
                taken = true;
                break;
            }
            if (bPort && m_state.bAwaitPort[j]) {
                DEVICE_RECORD("DBT_DEVTYP_PORT Loop Start", nEventType);
                Trace(">>>>>Current Dectect pdbp->dbcp_name  = %s\r\n", change.strPortName.c_str());
                if (!IsComName(change.strPortName) || !PortIsFor(j, change.strUsbPath)) continue;
                DEVICE_RECORD("!strTemp.Find Loop Start", nEventType);
                const int n = ComNumberOf(change.strPortName);
                m_nComPort[j] = n;
                m_bPortFound[j] = true;
                ReportDevice(MakeArrival(j, device, n, m_clock.NowMs()));
                CDownLoad* d = m_pDownLoad[j].get();
                if (!d || !d->IsSerialOpen()) {
                    Trace("Current Dectect Port num(%d) Port ID = %d, m_nOpenDevice = %d\r\n", n, j,
                          m_nOpenDevice);
                    Trace("Current Dectect Port num(%d) Port ID = %d\r\n", n, j);
                    m_loop.Post(WM_PORT_ARRIVED, static_cast<std::uintptr_t>(n), j);
                    break;
                }
                DEVICE_RECORD("Device Change Switch Loop Start", nEventType);
                Trace("RS232 is opend");
            }
        }
        // A phone connected while another is written waits for the slot: it is
        // taken as an arrival once that run has ended.
        if (!taken && !bPort) {
            m_bArrivalWaiting = true;
            m_strWaitingUsbPath = change.strUsbPath;
        }
    } else if (nEventType == DBT_DEVICEREMOVECOMPLETE) {
        DEVICE_RECORD("DBT_DEVICEREMOVECOMPLETE Loop Start", nEventType);
        const int r = comNumber;
        for (int i = 0; i < MAX_SLOTS; ++i) {
            DEVICE_RECORD("DBT_DEVICEREMOVECOMPLETE for Loop Start", nEventType);
            if (m_nComPort[i] != r) continue;
                    // A phone connected and pulled while slot 0's phone waits for Start
            // leaves that phone (and the link it greeted) as it is.
            if (i == 0 && !bPort && RemovalIsAnotherPhones(change)) continue;
            ReportDevice(MakeRemoval(i, device, r, m_clock.NowMs()));
            if (i == 0 && !bPort) {
                IdlePhoneGone();
                // The slot may have opened another phone's interface than the
                // one still connected: an interface left is taken once the slot
                // is idle.
                if (!m_bus.InterfacePaths(GUID_PDA_DOWNLOAD).empty()) m_bArrivalWaiting = true;
            }
            m_bPortFound[i] = false;
            m_state.bSlotFree[i] = true;
            m_nComPort[i] = 0;
            if (Engineering()) {
                for (int id : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE, IDC_ALL_RESET}) {
                    ViewEnable(id, true);
                }
            }
        }
    }
    if (nEventType == DBT_DEVICEREMOVECOMPLETE) TakeWaitingArrival();
    DEVICE_RECORD("return TRUE", nEventType);
    return TRUE;
}

// The pairing rule over the slots waiting for a port: a port whose USB path is
// another phone's is never opened.
bool COrvaneStation::PortIsFor(int slot, const std::string& portUsbPath) const {
    std::vector<AwaitingPhone> awaiting;
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (m_state.bAwaitPort[i]) awaiting.push_back({i, m_strUsbPath[i]});
    }
    return PairPort(portUsbPath, awaiting) == slot;
}

void COrvaneStation::ArrivalForSlot(int slot) {
    if (g_bUsbOpening) {
        // A USB interface is being opened further down this very thread; waiting
        // here would stop that opening for ever. The arrival is handed out again
        // once the opening has returned.
        m_deferredArrivals.push_back(slot);
        return;
    }
    PostUsbArrival(slot);
}

void COrvaneStation::PostUsbArrival(int slot) {
    m_loop.Post(WM_USB_ARRIVED, 0, slot);
    m_nComPort[slot] = slot;
}

void COrvaneStation::RetryDeferredArrivals() {
    if (g_bUsbOpening || m_deferredArrivals.empty()) return;
    std::vector<int> slots;
    slots.swap(m_deferredArrivals);
    for (int slot : slots) PostUsbArrival(slot);
}

// A phone already connected when the window starts is found as one that arrives
// then: a present download interface counts as an arrival. Watching has begun
// before this look, so an interface that appears in between may be reported
// twice; the second arrival finds the slot taken and changes nothing.
void COrvaneStation::TakePresentInterfaces() {
    if (!m_bRegistered || m_bus.InterfacePaths(GUID_PDA_DOWNLOAD).empty()) return;
    OnDeviceChange({DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, ""});
}

std::unique_ptr<CDownLoad> COrvaneStation::MakeDownloader(int port) {
    return std::make_unique<CDownLoad>(this, port);
}

void COrvaneStation::AttachOutputs(int slot, CDownLoad& downloader) {
    downloader.SetProgressCtrl(m_pSlotProgress[slot]);
    if (slot == 0) downloader.SetLogCtrl(m_pLog0.get());
}

void COrvaneStation::CountOpenDevice(int slot) {
    if (slot == m_nOpenDevice) ++m_nOpenDevice;
    m_nMaxDevice = std::max(m_nMaxDevice, m_nOpenDevice);
}

long COrvaneStation::OnUsbArrived(int slot) {
    if (slot < 0 || slot >= MAX_SLOTS) return 0;
    // A USB opening pumps messages: an arrival posted before it began may be
    // dispatched inside it, and a second opening there would greet the phone
    // only for the outer one to reopen the interface and close that link. It
    // is handed out again once the opening has returned.
    if (g_bUsbOpening) {
        m_deferredArrivals.push_back(slot);
        return 0;
    }
    m_DownloadInfo.nSlot = slot;
    if (!m_pDownLoad[slot]) m_pDownLoad[slot] = MakeDownloader(0);
    CDownLoad* d = m_pDownLoad[slot].get();
    // The slot already holds a greeted phone: a second arrival changes nothing.
    if (d->m_bFlagSet.bCreateUSB) return 0;
    AttachOutputs(slot, *d);

    // The opening pumps messages: handlers may run (and replace this slot's
    // downloader) before it returns, so the downloader is kept alive meanwhile.
    const bool pdaStartKept = d->m_bFlagSet.bStart;
    EnterCall(d);
    const BOOL ok = d->StartDownload(&m_DownloadInfo, slot);
    LeaveCall(d);
    RetryDeferredArrivals();

    if (!ok) {
        m_state.bSlotFree[slot] = true;
        return 0;
    }
    CountOpenDevice(slot);
    if (d->m_bFlagSet.bCreateUSB) {
        SetSlotColour(slot, SLOT_LIGHT_BLUE);
        // Start is offered unless a start kept for this arrival runs now.
        if (!RunKeptStart(slot, *d, pdaStartKept)) ViewEnable(IDC_START_DOWNLOAD, true);
    }
    m_state.bSlotFree[slot] = false;
    UpdateData(false);
    return 0;
}

long COrvaneStation::OnPortArrived(int port, int slot) {
    if (slot < 0 || slot >= MAX_SLOTS) return 0;
    Trace("new CDownLoad---->port(%d)\r\n", port);
    if (!m_pDownLoad[slot]) m_pDownLoad[slot] = MakeDownloader(port);
    CDownLoad* d = m_pDownLoad[slot].get();
    d->m_nPhonePort = port;
    AttachOutputs(slot, *d);
    m_PhoneInfo.nPort = port;

    EnterCall(d);
    const BOOL ok = d->StartPhoneDownload(&m_PhoneInfo, slot);
    LeaveCall(d);

    if (ok) {
        CountOpenDevice(slot);
        m_state.bSlotFree[slot] = false;
        UpdateData(false);
    } else {
        m_state.bSlotFree[slot] = true;
    }
    return 0;
}

void COrvaneStation::TakeWaitingArrival() {
    if (!m_bArrivalWaiting || !m_state.bSlotFree[0] || m_state.bRunning || m_state.bAwaitPort[0])
        return;
    m_bArrivalWaiting = false;
    // It may have gone meanwhile.
    if (!m_bRegistered || m_bus.InterfacePaths(GUID_PDA_DOWNLOAD).empty()) return;
    OnDeviceChange({DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, "", m_strWaitingUsbPath});
}

// A removal of the download interface of a phone that was opened and is waiting
// for Start (no run, no hand-over): the slot shows that no phone is there, and
// Start waits for the next arrival.
bool COrvaneStation::IdlePhoneWaits() const {
    const CDownLoad* d = m_pDownLoad[0].get();
    return d && d->m_bFlagSet.bCreateUSB && !d->m_bFlagSet.bStart && !m_state.bRunning &&
           !m_state.bAwaitPort[0] && !d->IsWorkerRunning() && !InCall(d);
}

bool COrvaneStation::RemovalIsAnotherPhones(const DeviceChange& change) {
    if (!IdlePhoneWaits()) return false;
    if (!change.strUsbPath.empty() && !m_strUsbPath[0].empty())
        return change.strUsbPath != m_strUsbPath[0];
    // No worker runs: the link's node is read on the thread that opened it.
    const std::string& node = m_pDownLoad[0]->Usb().DevicePath();
    const std::vector<std::string> present = m_bus.InterfacePaths(GUID_PDA_DOWNLOAD);
    return !node.empty() && std::find(present.begin(), present.end(), node) != present.end();
}

void COrvaneStation::IdlePhoneGone() {
    if (!IdlePhoneWaits()) return;
    CDownLoad* d = m_pDownLoad[0].get();
    d->InitDownloader(0);
    ViewEnable(IDC_START_DOWNLOAD, false);
    ShowStartingSlot();
}
