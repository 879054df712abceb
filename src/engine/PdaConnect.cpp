// Finding the boot loader's download interface and greeting it.
#include "devices/DeviceBus.h"
#include "engine/DownLoad.h"
#include "pdalink/PdaProtocol.h"
#include "pdalink/UsbInterface.h"
#include "platform/Trace.h"

namespace {
constexpr int USB_OPEN_ATTEMPTS = 100;
constexpr DWORD USB_OPEN_INTERVAL_MS = 100;
// While the UI thread waits for a status, the window's messages are dispatched
// this often, as between the open attempts.
constexpr std::uint32_t UI_DISPATCH_INTERVAL_MS = USB_OPEN_INTERVAL_MS;
}  // namespace

bool CDownLoad::ReadStatusOnUi(BYTE& code, DWORD& count) {
    BYTE status[PDA_STATUS_SIZE] = {};
    count = m_Usb->ReadServing(status, sizeof status, UI_DISPATCH_INTERVAL_MS,
                               [this] { PumpMessages(); });
    code = count > 0 ? status[0] : 0;
    return count > 0;
}

void CDownLoad::SetPhoneUsbPath(std::string usbPath) {
    m_bByUsbPath = true;
    m_strUsbPath = std::move(usbPath);
}

BOOL CDownLoad::OpenUsbInterface(int nSlot) {
    // The single-phone owners try the present interfaces up to the slot's index.
    return m_bByUsbPath ? m_Usb->OpenAtUsbPath(GUID_PDA_DOWNLOAD, m_strUsbPath)
                        : m_Usb->Open(GUID_PDA_DOWNLOAD, nSlot);
}

BOOL CDownLoad::CreateUSBFile(int nSlot) {
    const bool up = Upgrader();
    Trace("[PDA=>%d] CreateUSBFile !!\r\n", nSlot);
    LogMessage(up ? "[PDA] Connect and Power-on the Device.\r\n"
                  : "[-] Connect and Power-on the Device.\r\n");

    // A stop ends the attempts at once: the owner is going, or gave up on the phone.
    for (int attempt = 0; attempt < USB_OPEN_ATTEMPTS && !Stopping(); ++attempt) {
        PumpMessages();
        if (Stopping()) break;
        // A worker of the run before may still be returning: nothing is opened
        // until it has, so that it can never reach the phone that arrived.
        if (IsWorkerRunning() || !OpenUsbInterface(nSlot)) {
            Sleep(USB_OPEN_INTERVAL_MS);
            continue;
        }
        LogMessage(up ? "[PDA-%d]Driver Opened.\r\n" : "[-] %d Driver Opened.\r\n", nSlot);
        LogMessage(up ? "[PDA]Read Wait. = [%d] \r\n" : "[-] Read Wait. = [%d] \r\n", nSlot);
        BYTE code = 0;
        DWORD count = 0;
        ReadStatusOnUi(code, count);
        LogMessage(up ? "[PDA]Read Done. = [%d] \r\n" : "[-] Read Done. = [%d] \r\n", nSlot);
        if (code != PDA_ST_HELLO) {
            const std::string line = LogLine(up ? "[PDA]Wrong Response From Device. DEV=[%d] \r\n"
                                                : "[-] Wrong Response From Device. DEV=[%d] \r\n",
                                             nSlot);
            // A status of nothing: the boot loader stayed silent or went away.
            const EndCause cause =
                count > 0 ? EndCause::WrongHello : UsbEndCause(EndCause::NoHelloAnswer);
            m_Usb->Close();
            ReportEnd(nSlot, cause, line);
            return FALSE;
        }
        LogMessage(up ? "[PDA]Device Found. = [%d] \r\n" : "[-] Device Found. = [%d] \r\n", nSlot);
        SendCommand(PDA_CMD_HELLO, 0, 0);
        m_bFlagSet.bCreateUSB = true;
        Trace("data_packet Length(Multi? Single?) = %d\r\n", nSlot);
        StartSyncThread();
        UpdateProgress(0, up ? "The device is ready to be downloaded." : "0%");
        return TRUE;
    }
    std::string shown = LogLine(up ? "[PDA]Device Not Found.\r\n" : "[-] Device Not Found.\r\n");
    // When the interface was there but would not open: why, and what to do.
    if (const std::string why = m_Usb->OpenFailure(); !why.empty()) {
        shown = LogLine(up ? "[PDA] %s\r\n" : "[-] %s\r\n", why.c_str());
    }
    ReportEnd(nSlot, EndCause::DeviceNotFound, shown);
    InitDownloader(nSlot);
    return FALSE;
}
