// The four start operations and the worker threads they start.
#include "engine/DownLoad.h"
#include "pdalink/PdaProtocol.h"
#include "pdalink/UsbInterface.h"
#include "platform/Trace.h"

BOOL CDownLoad::StartDownload(DownloadInfo* pInfo, int nSlot) {
    LogMessage("[StartDownload => %d] StartDownload !!\r\n", nSlot);
    if (pInfo) m_pDownloadInfo = pInfo;
    m_nSlot = nSlot;
    g_bUsbOpening = true;
    if (CreateUSBFile(nSlot)) {
        if (m_bFlagSet.bStart) StartWorker(&CDownLoad::PdaThreadProc);
        g_bUsbOpening = false;
        return TRUE;
    }
    g_bUsbOpening = false;
    return FALSE;
}

void CDownLoad::StartDownload(int nSlot) {
    Trace("StartDownload Begin = %d\r\n", nSlot);
    m_pOwner->State().bRunning = true;
    // A second start while this downloader's worker runs starts nothing more.
    if (m_bFlagSet.bCreateUSB && !m_bWorkerActive) {
        m_nSlot = nSlot;
        Trace("AfxBeginThread = %d\r\n", nSlot);
        StartWorker(&CDownLoad::PdaThreadProc);
    }
    m_bFlagSet.bStart = true;
    Trace("StartDownload End !! = %d\r\n", nSlot);
}

void CDownLoad::StartPhoneDownload(int nSlot) {
    m_pOwner->State().bRunning = true;
    const bool validSlot = nSlot >= 0 && nSlot < MAX_SLOTS;
    if (m_bWorkerActive) return;  // this downloader's worker already runs
    if (m_bFlagSet.bCreatePhone) {
        m_nSlot = nSlot;
        // The flags are handed over before the worker starts: its ending resets them.
        m_bFlagSet.bStart = false;
        m_bFlagSet.bCreatePhone = false;
        if (validSlot) m_pOwner->State().bAwaitPort[nSlot] = true;
        StartWorker(&CDownLoad::PhoneThreadProc);
        return;
    }
    // The phone still sits in its boot loader: switch it to its modem download mode.
    if (validSlot) m_pOwner->State().bAwaitPort[nSlot] = true;
    m_bFlagSet.bCreateUSB = false;
    DownloadInfo* info = m_pDownloadInfo.load();
    SendCommand(PDA_CMD_PHONE_MODE, info ? info->dwPhoneLen : 0, 0);
    m_bFlagSet.bStart = true;
    BYTE code = 0;
    DWORD count = 0;
    ReadStatus(code, count);  // its content is not used
}

BOOL CDownLoad::StartPhoneDownload(PhoneInfo* pInfo, int nSlot) {
    m_pPhoneInfo = pInfo;
    if (!CreatePhoneFile(nSlot)) return FALSE;
    m_nSlot = nSlot;
    if (m_bFlagSet.bStart) StartWorker(&CDownLoad::PhoneThreadProc);
    return TRUE;
}

void CDownLoad::StartWorker(void (CDownLoad::*proc)()) {
    // One worker at a time: the one-packet sync thread and any earlier worker have
    // done their last step by the time a new start comes; wait for their end.
    if (m_sync.joinable()) m_sync.join();
    if (m_worker.joinable()) m_worker.join();
    m_bWorkerActive = true;
    m_worker = std::thread([this, proc] {
        (this->*proc)();
        m_bWorkerActive = false;
    });
}

void CDownLoad::StartSyncThread() {
    if (m_sync.joinable()) m_sync.join();
    m_sync = std::thread([this] { SyncThreadProc(); });
}

void CDownLoad::SyncThreadProc() { SendCommand(PDA_CMD_SYNC, 0, 0); }

void CDownLoad::PdaThreadProc() {
    const bool bEboot = IsEbootSelected();
    const bool bPda = IsPdaSelected();
    const bool bPhone = IsPhoneSelected();
    const int nSlot = m_nSlot;
    if (bEboot) {
        Sleep(StaggerMs());
        if (DownloadEboot(nSlot, bPda) && !bPda) m_pOwner->ShowDownloadCompleted();
    }
    if (bPda) {
        Sleep(StaggerMs());
        if (DownloadOsImage(nSlot, bPhone) && !bPhone) m_pOwner->ShowDownloadCompleted();
    }
}

void CDownLoad::PhoneThreadProc() {
    if (!IsPhoneSelected()) return;
    Sleep(StaggerMs());
    if (DownloadPhone(m_nSlot)) m_pOwner->ShowDownloadCompleted();
}
