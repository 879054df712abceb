// Opening the modem's COM port after the phone has switched to its modem
// download mode: a few preparations, then open attempts with settling delays.
#include "engine/DownLoad.h"
#include "phonelink/WinRs232c.h"
#include "platform/ComNames.h"

namespace {
constexpr int PREPARE_ATTEMPTS = 7;
constexpr DWORD PREPARE_INTERVAL_MS = 100;
constexpr int OPEN_ATTEMPTS = 27;
constexpr DWORD OPEN_RETRY_MS = 500;
constexpr DWORD FINAL_DELAY_MS = 1000;
constexpr DWORD PORT_BAUD = 115200;
constexpr BYTE PORT_PARITY = 'N';
constexpr BYTE PORT_DATA_BITS = 8;
constexpr BYTE PORT_STOP_BITS = 0;
}  // namespace

BOOL CDownLoad::CreatePhoneFile(int nSlot) {
    const bool up = Upgrader();
    // The port number is read afresh at each use: a later arrival may change it.
    auto port = [this] {
        PhoneInfo* info = m_pPhoneInfo.load();
        return info ? info->nPort : 0;
    };
    std::string deviceName = "COM#:115200,N,8,0";
    const bool haveImage = m_pDownloadInfo.load() != nullptr;
    if (haveImage) {
        m_bFlagSet.bCreatePhone = true;
        LogMessage(
            up ? "[PHONE] Attempting to Open COM%d...\r\n" : "[-] Attempting to Open COM%d...\r\n",
            port());
        deviceName = FormatComName(port());
    } else {
        LogMessage(up ? "CreatePhoneFile Error\r\n" : "[-] CreatePhoneFile Error\r\n");
    }

    bool prepared = false;
    for (int attempt = 0; attempt < PREPARE_ATTEMPTS && !prepared; ++attempt) {
        PumpMessages();
        if (port() != 0 && m_Serial->Init()) {
            prepared = true;
        } else {
            LogMessage(up ? "[PHONE] Com[%d] Port open failed...\r\n"
                          : "[-] Com[%d] Port open failed...\r\n",
                       port());
            Sleep(PREPARE_INTERVAL_MS);
        }
    }
    if (!prepared) LogMessage(up ? "[PHONE] Device Not Found.\r\n" : "[-] Device Not Found.\r\n");

    // Without an image record or a port number no open attempt can succeed.
    bool opened = false;
    if (haveImage && port() != 0) {
        for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
            const int left = OPEN_ATTEMPTS - 1 - attempt;
            LogMessage(up ? "[PHONE] 1. Opening %s id[%d].\r\n" : "[-] 1. Opening %s id[%d].\r\n",
                       deviceName.c_str(), nSlot);
            if (m_Serial->Open(deviceName, PORT_BAUD, PORT_PARITY, PORT_DATA_BITS,
                               PORT_STOP_BITS)) {
                Sleep(static_cast<DWORD>(800 - 50 * nSlot));
                LogMessage(up ? "[PHONE] Opening COM %d Succeed...id[%d]\r\n"
                              : "[-] Opening COM %d Succeed...id[%d]\r\n",
                           port(), nSlot);
                opened = true;
                break;
            }
            LogMessage(up ? "[PHONE] COM[%d] Port open retry (%d)-id[%d]\r\n"
                          : "[-] COM[%d] Port open retry (%d)-id[%d]\r\n",
                       port(), left, nSlot);
            Sleep(OPEN_RETRY_MS);
        }
    }
    if (opened) {
        Sleep(FINAL_DELAY_MS);
        return TRUE;
    }
    std::string shown = LogLine(
        up ? "[PHONE] COM[%d] Port open fail.id[%d]\r\n" : "[-] COM[%d] Port open fail.id[%d]\r\n",
        port(), nSlot);
    // When the port was there but would not open: why, and what to do.
    if (const std::string why = m_Serial->OpenFailure(); !why.empty()) {
        shown = LogLine(up ? "[PHONE] %s\r\n" : "[-] %s\r\n", why.c_str());
    }
    if (m_Serial->IsOpen()) m_Serial->Close();
    // A run that waited for this port cannot go on: it ends like every failure
    // (back to idle, the slot freed). Without a start waiting, only this
    // arrival's run ends.
    if (m_bFlagSet.bStart) {
        EndRun(nSlot, EndCause::PortOpenFailed, shown);
    } else {
        ReportEnd(nSlot, EndCause::PortOpenFailed, shown);
    }
    return FALSE;
}
