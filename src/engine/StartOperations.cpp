// The four start operations and the worker threads they start.
#include "engine/DownLoad.h"
#include "pdalink/PdaProtocol.h"
#include "pdalink/UsbInterface.h"
#include "platform/Trace.h"

BOOL CDownLoad::StartDownload(DownloadInfo* pInfo, int nSlot) {
    m_nSlot = nSlot;
    BeginRun();
    LogMessage("[StartDownload => %d] StartDownload !!\r\n", nSlot);
    if (pInfo) m_pDownloadInfo = pInfo;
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
    // While this downloader's worker still runs, its run carries on and a start
    // neither starts nor arms anything: remembering it would start a flash once
    // that run has ended, and marking the owner running would outlast the run.
    if (IsWorkerRunning()) {
        Trace("StartDownload: a worker still runs = %d\r\n", nSlot);
        return;
    }
    m_pOwner->State().bRunning = true;
    BeginRun();
    ReportStart(nSlot);
    // Armed before the worker starts: a worker that ends at once clears it in its
    // ending, and no later arrival starts a flash nobody asked for.
    m_bFlagSet.bStart = true;
    if (m_bFlagSet.bCreateUSB) {
        m_nSlot = nSlot;
        Trace("AfxBeginThread = %d\r\n", nSlot);
        StartWorker(&CDownLoad::PdaThreadProc);
    }
    Trace("StartDownload End !! = %d\r\n", nSlot);
}

void CDownLoad::StartPhoneDownload(int nSlot) {
    if (IsWorkerRunning()) {  // as in StartDownload: the running worker's run carries on
        Trace("StartPhoneDownload: a worker still runs = %d\r\n", nSlot);
        return;
    }
    m_pOwner->State().bRunning = true;
    BeginRun();
    ReportStart(nSlot);
    const bool validSlot = nSlot >= 0 && nSlot < MAX_SLOTS;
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
    // Armed before the switch goes out, so that the port it comes back as starts
    // the modem phase.
    if (validSlot) m_pOwner->State().bAwaitPort[nSlot] = true;
    m_bFlagSet.bCreateUSB = false;
    m_bFlagSet.bStart = true;
    DownloadInfo* info = m_pDownloadInfo.load();
    if (!SendCommand(PDA_CMD_PHONE_MODE, info ? info->dwPhoneLen : 0, 0)) {
        // The switch never reached the phone (link gone, or it took nothing for
        // the stall bound): no port will come, so the run ends here.
        Trace("StartPhoneDownload: PDA_CMD_PHONE_MODE not written = %d\r\n", nSlot);
        EndRun(nSlot, UsbEndCause(EndCause::WriteTimeout), "");
        return;
    }
    BYTE code = 0;
    DWORD count = 0;
    ReadStatusOnUi(code, count);  // its content is not used
}

BOOL CDownLoad::StartPhoneDownload(PhoneInfo* pInfo, int nSlot) {
    m_nSlot = nSlot;
    BeginRun();
    m_pPhoneInfo = pInfo;
    if (!CreatePhoneFile(nSlot)) return FALSE;
    if (m_bFlagSet.bStart) StartWorker(&CDownLoad::PhoneThreadProc);
    return TRUE;
}

void CDownLoad::StartWorker(void (CDownLoad::*proc)(unsigned)) {
    // The UI thread never waits here for a worker's end. A worker that is still
    // returning (the PDA worker right after its hand-over, when the port arrives
    // quickly) is waited for by the new worker before it runs: one worker at a time.
    // The worker serves the run current now, taken here and not on its own thread,
    // so that a reset before the thread runs is not missed.
    std::thread previous = std::move(m_worker);
    ++m_nWorkers;
    const unsigned nRun = m_nRun.load();
    m_worker = std::thread([this, proc, nRun, previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();
        (this->*proc)(nRun);
        --m_nWorkers;
    });
}

bool CDownLoad::StaggerForPhase(unsigned nRun) {
    if (!IsRunCurrent(nRun)) return false;
    Sleep(StaggerMs());
    return IsRunCurrent(nRun);
}

void CDownLoad::StartSyncThread() {
    {
        std::lock_guard lock(m_syncMutex);
        ++m_nSyncsStarted;
    }
    std::thread previous = std::move(m_sync);
    m_sync = std::thread([this, previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();
        SyncThreadProc();
    });
}

void CDownLoad::WaitSyncSent() {
    std::unique_lock lock(m_syncMutex);
    // Each sync write ends: it is bounded by the stall bound and ends at once when
    // the link is closed.
    m_syncDone.wait(lock, [this] { return m_nSyncsEnded == m_nSyncsStarted; });
}

void CDownLoad::SyncThreadProc() {
    BYTE packet[PDA_CMD_SIZE] = {};
    PutPdaHeader(packet, PDA_CMD_SYNC, 0, 0);
    // Written directly: every other packet waits for this one.
    m_Usb->Write(packet, sizeof packet);
    {
        std::lock_guard lock(m_syncMutex);
        ++m_nSyncsEnded;
    }
    m_syncDone.notify_all();
}

void CDownLoad::PdaThreadProc(unsigned nRun) {
    const bool bEboot = IsEbootSelected();
    const bool bPda = IsPdaSelected();
    const bool bPhone = IsPhoneSelected();
    const int nSlot = m_nSlot;
    if (bEboot) {
        if (!StaggerForPhase(nRun)) return;
        if (DownloadEboot(nSlot, bPda) && !bPda) m_pOwner->ShowDownloadCompleted();
    }
    // After phase 1 ended the run (a time-out reset the downloader), phase 2 is
    // not begun: the link the downloader opens next belongs to the next phone.
    if (bPda) {
        if (!StaggerForPhase(nRun)) return;
        if (DownloadOsImage(nSlot, bPhone) && !bPhone) m_pOwner->ShowDownloadCompleted();
    }
}

void CDownLoad::PhoneThreadProc(unsigned nRun) {
    if (!IsPhoneSelected()) return;
    if (!StaggerForPhase(nRun)) return;
    if (DownloadPhone(m_nSlot)) m_pOwner->ShowDownloadCompleted();
}
