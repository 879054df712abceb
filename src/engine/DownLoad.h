#pragma once
// CDownLoad: the downloader that drives one phone, attached at one slot, through
// the flash procedure. Phases 1 and 2 write the EBOOT and OS images over the boot
// loader's USB download interface; the modem phase writes the PHONE image over the
// modem's COM port. It talks to the window that owns it only through
// IDownloadOwner and the two outputs the window attaches (ILogOutput,
// IProgressOutput).
//
// Threads: the start operations, attach/detach and destruction run on the owner's
// UI thread. Each downloader runs at most one worker at a time (PdaThreadProc or
// PhoneThreadProc) plus the one-packet SyncThreadProc after the USB hello. The
// flags are atomic. The UI thread never waits for a worker's end: a worker
// started while the one before is still returning waits for it on its own
// thread. The destructor closes both links (which ends any read at once), asks
// the phases to stop at the next packet and joins its workers.
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "image/DownloadInfo.h"
#include "engine/DownloadOwner.h"
#include "engine/PhoneParam.h"
#include "platform/Types.h"

class CUsbInterface;
class CWinRs232cSync;
class CDloadFile;
class CMsmLink;

// Set while a StartDownload with an image record is opening a USB interface; the
// owner does not hand out another USB arrival while it is set.
extern std::atomic<bool> g_bUsbOpening;

class CDownLoad {
public:
    // The flag group of a downloader.
    struct FlagSet {
        std::atomic<bool> bStart{false};        // the operator asked to start
        std::atomic<bool> bCreateUSB{false};    // USB interface open, hello passed
        std::atomic<bool> bCreatePhone{false};  // COM port opened for this downloader
    };

    // The owner's DownloadInfo (GetDownloadInfo()) is attached at construction.
    CDownLoad(IDownloadOwner* pOwner, int nPhonePort);
    virtual ~CDownLoad();
    CDownLoad(const CDownLoad&) = delete;
    CDownLoad& operator=(const CDownLoad&) = delete;

    // Outputs (any thread). Detaching stops every later write to that output.
    void SetProgressCtrl(IProgressOutput* pProgress);
    void SetLogCtrl(ILogOutput* pLog);
    void DetachProgressCtrl();
    void DetachLogCtrl();  // also empties m_strLog

    // Back to idle: links closed, log emptied, outputs detached, flags clear,
    // owner's bAwaitPort[slot] = 0 (any thread).
    void InitDownloader(int nSlot);

    // The downloader's two outputs (any thread). A text formatted by LogMessage is
    // cut to 255 characters.
    void UpdateProgress(int nPercent, std::string_view text);
    void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // LogMessage that also returns the entry it logged.
    std::string LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Dispatches what waits in the owner's message loop (UI thread).
    void PumpMessages();

    // Start operations (UI thread).
    // A USB download interface arrived for the slot: opens it and waits for the
    // boot loader's hello; starts the PDA worker when a start is pending.
    BOOL StartDownload(DownloadInfo* pInfo, int nSlot);
    // The operator starts a download that includes EBOOT or PDA.
    void StartDownload(int nSlot);
    // The operator starts a download of the PHONE image only.
    void StartPhoneDownload(int nSlot);
    // The slot's COM port arrived: opens it; starts the phone worker when a start is pending.
    BOOL StartPhoneDownload(PhoneInfo* pInfo, int nSlot);

    // For an owner of several phones (UI thread, before the USB arrival): the
    // phone this downloader serves sits at USB path `usbPath`, and its interface
    // is opened by that path ("" = any free interface without a path) instead
    // of by the slot's index.
    void SetPhoneUsbPath(std::string usbPath);

    // The downloader is about to go while a start operation of it is still on the
    // UI thread's stack (the window closed during an opening): its waits and
    // reads end at once, and that operation returns as failed (UI thread).
    void Stop();

    // The owner ends the run while none of its workers runs (a wait the owner
    // bounds has passed): red label, `text` logged and shown, the run's end with
    // `cause`, then back to idle and WM_DOWNLOAD_FINISHED for the slot (UI thread).
    void EndRunByOwner(EndCause cause, const char* text);
    // The owner ends the run now, whatever it is doing: `text` is logged, the
    // links close, the workers are joined (their phases end on their stopped
    // paths, which report the run's end), and the downloader is left stopped
    // for the owner to replace (UI thread).
    void StopRun(const char* text);

    // State readable by the owner.
    FlagSet m_bFlagSet;
    std::atomic<int> m_nPhonePort;  // the owner sets it again on every COM arrival
    // The phone link is open.
    BOOL IsSerialOpen() const;
    // A worker (PDA or phone) is still running.
    bool IsWorkerRunning() const { return m_nWorkers.load() > 0; }
    // Returns once every worker started so far has returned (UI thread, when a front
    // end ends: a worker never waits for the UI thread, so its end comes; what it
    // posted is then waiting in the owner's loop).
    void WaitForWorkers();
    // Log text written since the last reset (copy; any thread).
    std::string LogText() const;
    int LogLines() const { return m_nLogLines.load(); }
    int Slot() const { return m_nSlot.load(); }

    // Phases, public so that tests can drive them on a worker of their own. They run
    // on the downloader's worker thread and use the open links.
    BOOL DownloadEboot(int nSlot, BOOL bNextImage);
    BOOL DownloadOsImage(int nSlot, BOOL bNextImage);
    BOOL DownloadPhone(int nSlot);
    // Erases and writes one area over `link`; dwParam bounds the erase exchange.
    BOOL DownloadArea(CMsmLink& link, int nSlot, CDloadFile& image, DWORD dwStart, DWORD dwLength,
                      int nType, DWORD dwParam);

    // Links, reachable for the start operations and tests.
    CUsbInterface& Usb() { return *m_Usb; }
    CWinRs232cSync& Serial() { return *m_Serial; }

private:
    // Thread bodies. A worker serves the run that was current when it was started
    // (`nRun`): once that run has ended it sends nothing more.
    void SyncThreadProc();
    void PdaThreadProc(unsigned nRun);
    void PhoneThreadProc(unsigned nRun);
    void StartWorker(void (CDownLoad::*proc)(unsigned));
    // The run numbered `nRun` is still the downloader's run (no reset since).
    bool IsRunCurrent(unsigned nRun) const { return m_nRun.load() == nRun; }
    // Waits the slot's stagger before a phase of the run `nRun`; false when that
    // run has ended before or during the wait (the phase is then not begun).
    bool StaggerForPhase(unsigned nRun);
    void StartSyncThread();
    // Returns once the SYNC after the latest hello has been written (or its write
    // has ended): no packet may go out on the link before it.
    void WaitSyncSent();

    // Link opening (UI thread).
    BOOL CreateUSBFile(int nSlot);
    BOOL OpenUsbInterface(int nSlot);
    BOOL CreatePhoneFile(int nSlot);
    BOOL OpenPhonePort(int nSlot, const std::string& deviceName);

    // Modem phase helpers: refuses (with its log line) an image the area table
    // cannot be written from; logs an EFS clear that was not acknowledged.
    bool AcceptPhoneImage(const CDloadFile& image);
    void LogEfsClearRefused(int nPort, BYTE byteRsp);
    // The phase fails here; when the link is out of step, that is logged and
    // becomes the run's cause. Returns FALSE.
    BOOL FailArea(const CMsmLink& link);
    // Ends the run on a failed exchange of an area: red label, the failure
    // status, `cause`.
    void EndAreaFailed(int nSlot, EndCause cause);

    // PDA exchange helpers.
    // NEXT_IMAGE, its status and on 15 PHONE_MODE; EndCause::None when the switch
    // went out, else why the boot loader did not take the hand-over (another
    // status, none, or a packet not written whole).
    EndCause HandOverToPhone(int nSlot, bool bWaitAfterReady);
    void CompleteEnding(int nSlot);
    bool ReadStatus(BYTE& code, DWORD& count);
    // ReadStatus on the UI thread: the window's messages are dispatched while it waits.
    bool ReadStatusOnUi(BYTE& code, DWORD& count);
    // A status the boot loader may send only once it has written flash: read with
    // the flash-wait bound.
    bool ReadFlashStatus(BYTE& code, DWORD& count);
    // Writes one packet after the sync; true when all of it was written (a write
    // the phone takes nothing of for the stall bound, or a link gone, is short).
    bool WriteUsb(const BYTE* data, std::size_t count);
    bool SendCommand(DWORD dwCmd, DWORD dwArg1, DWORD dwArg2);
    void PhaseTimeout(int nSlot, int nPhase, EndCause cause, const char* logText,
                      const char* progressText);
    // Reports the run's end (`shown`: the text shown for it), then InitDownloader,
    // then WM_DOWNLOAD_FINISHED for the slot.
    void EndRun(int nSlot, EndCause cause, std::string_view shown);
    // UpdateProgress with a printf-style text cut to LOG_TEXT_BUFFER.
    void ProgressF(int nPercent, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static constexpr std::size_t LOG_TEXT_BUFFER = 256;

    // Selection and options as the variant reads them.
    bool Upgrader() const;
    bool IsEbootSelected();
    bool IsPdaSelected();
    bool IsPhoneSelected();
    bool IsBootUpdateSelected();
    void SetColour(int nSlot, unsigned colour);
    // Run events (engine/RunEvent.h). A run opens at an arrival's link opening or
    // the operator's start, and closes with its one end event.
    void BeginRun();
    void ReportStart(int nSlot);
    void ReportPhase(int nSlot, RunPhase phase);
    // Reports the running phase's percentage when it differs from the last one.
    void ReportProgress(int nSlot, int nPercent);
    // The run's end, once: a later end of the same run reports nothing.
    void ReportEnd(int nSlot, EndCause cause, std::string_view shown);
    // Hands the event to the owner while a run is open; false when none is.
    bool Report(RunEvent event);
    // The USB path of the phone this run writes: the one its owner named, else
    // the one behind its open link; "" when not known.
    std::string RunUsbPath();
    // Why a wait or write on a link came to nothing: the downloader stopped, the
    // phone went away, or else `waitCause`.
    EndCause UsbEndCause(EndCause waitCause);
    EndCause SerialEndCause(EndCause waitCause);

    // Sleeps through the owner's clock unless the downloader is being destroyed.
    void Sleep(DWORD ms);
    bool Stopping() const { return m_bStop.load(); }
public:
    // Any thread. The downloader is to end: waits and open attempts end at
    // once, and nothing new is started. For an owner about to reset or
    // destroy it.
    void RequestStop() { m_bStop = true; }

private:
    DWORD StaggerMs() const;

    IDownloadOwner* m_pOwner;
    IClock& m_clock;

    mutable std::mutex m_outMutex;  // guards the outputs and m_strLog
    std::string m_strLog;
    bool m_bLogRestart = true;  // the next log piece replaces what the window shows
    ILogOutput* m_pLogEdit = nullptr;
    IProgressOutput* m_pProgress = nullptr;
    std::atomic<int> m_nLogLines{0};

    std::unique_ptr<CUsbInterface> m_Usb;
    std::unique_ptr<CWinRs232cSync> m_Serial;
    std::atomic<DownloadInfo*> m_pDownloadInfo{nullptr};
    std::atomic<PhoneInfo*> m_pPhoneInfo{nullptr};
    std::atomic<int> m_nSlot{0};
    PHONE_PARAM m_Param;  // modem area table, rebuilt by the modem phase
    bool m_bByUsbPath = false;  // UI thread: the interface is opened by m_strUsbPath
    std::string m_strUsbPath;

    std::thread m_worker;            // the latest worker; it joins the one before it
    std::thread m_sync;              // the latest sync thread; it joins the one before it
    std::atomic<int> m_nWorkers{0};  // workers started and not yet returned
    // Number of the downloader's run: each reset to idle ends a run and begins the next.
    std::atomic<unsigned> m_nRun{0};
    std::atomic<bool> m_bStop{false};

    // Run events: m_eventMutex keeps the check of the open run and the owner's
    // call together, so that nothing of a run follows its end.
    std::mutex m_eventMutex;
    bool m_bRunOpen = false;
    RunPhase m_runPhase = RunPhase::None;
    int m_nLastPercent = -1;
    // Why the modem phase's first failed area failed without ending the run
    // (worker thread only).
    EndCause m_areaFailure = EndCause::None;

    // SYNC threads started and SYNC writes ended, in order.
    std::mutex m_syncMutex;
    std::condition_variable m_syncDone;
    unsigned m_nSyncsStarted = 0;
    unsigned m_nSyncsEnded = 0;
};
