#pragma once
// Records the main window owns and hands to its downloaders.
#include "platform/Types.h"

class CBufBin;

// The images for the USB phases. Filled by image selection; the downloader only reads it.
struct DownloadInfo {
    CBufBin* pEbootBuf = nullptr;  // holds the EBOOT image in its m_pEbootData block
    CBufBin* pOsBuf = nullptr;     // holds the OS image in its m_pOsData block
    DWORD dwReserved1 = 0;         // not read by the downloader
    DWORD dwReserved2 = 0;         // not read by the downloader
    DWORD dwEbootLen = 0;
    DWORD dwOsLen = 0;
    DWORD dwPhoneLen = 0;  // sent to the boot loader with the switch to modem mode
    int nSlot = 0;         // slot of the latest USB arrival; not read by the downloader
};

// The phone-port parameters: the COM number of the latest port arrival, 0 for none.
struct PhoneInfo {
    int nPort = 0;
};
