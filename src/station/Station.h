#pragma once
// COrvaneStation: the main window's behaviour without widgets, shared by both
// programs (engineering downloader and user upgrader), the command-line front
// end and the tests. It holds every piece of program state (images, options,
// the eight device slots with their downloaders, the status outputs), handles
// the window messages and the device-change notifications, and drives an
// IStationView. It is the owner the downloaders report to.
//
// Threads: every handler runs on the UI thread (the thread that built the
// station and pumps its message loop). Downloader workers call the owner
// interface from their own threads; what they write to the screen is posted to
// the UI thread in order, and progress is coalesced so that only the latest
// value waits to be drawn.
#include <array>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/DeviceBus.h"
#include "devices/LockedDeviceBus.h"
#include "engine/DownLoad.h"
#include "engine/DownloadOwner.h"
#include "engine/Messages.h"
#include "engine/RunEvent.h"
#include "image/BufBin.h"
#include "image/DownloadInfo.h"
#include "image/FlashStoreMerge.h"
#include "image/OneFileImage.h"
#include "phonelink/DloadFile.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "platform/RunGuard.h"
#include "station/RunEventQueue.h"
#include "station/RunGuardThread.h"
#include "station/StationView.h"

class IClock;

// Port number held by the slots that are never put into play: no removal
// (whose number is 0 or a parsed COM number, never negative) matches it.
inline constexpr int SLOT_PORT_OUT_OF_PLAY = INT_MIN;

// Name of the device-event log file, in the current directory.
inline constexpr char DEVICE_LOG_FILE[] = "DownLoad_logfile.txt";
// The device-event log file stays below this size (1 MiB); the previous one is
// kept as "DownLoad_logfile.txt.1".
inline constexpr unsigned long long DEVICE_LOG_BOUND = 1024 * 1024;

// How long a phone told to switch to its modem download mode is waited for as
// a COM port (the same bound as the multi-phone station's): a hand-over whose
// port never comes ends its run, and the slot takes the next phone.
inline constexpr std::uint64_t PORT_WAIT_MS = 60000;

class COrvaneStation final : public IDownloadOwner {
public:
    COrvaneStation(Variant variant, IStationView& view, IMessageLoop& loop, IDeviceBus& bus,
                   IClock& clock);
    ~COrvaneStation() override;
    COrvaneStation(const COrvaneStation&) = delete;
    COrvaneStation& operator=(const COrvaneStation&) = delete;

    // ---- Start-up and close ----
    // Start-up of the main window. The user upgrader loads its image package from
    // `packagePath` (its own executable by default).
    BOOL OnInitDialog(const std::string& packagePath = "/proc/self/exe");
    // Starts watching the device bus; shows a message box on failure.
    BOOL RegisterDeviceEvents();
    void UnregisterDeviceEvents();
    // The close request: destroys the downloaders of slots 0 .. m_nMaxDevice - 1.
    void OnClose();
    // Run whenever the window ends: detaches the outputs, pauses 2000 ms through
    // the clock, then destroys the downloaders still there (each joins its worker).
    void DestroyWindow();
    void OnDestroy();

    // ---- Device changes and window messages ----
    BOOL OnDeviceChange(const DeviceChange& change);
    // Takes the bus's waiting notifications and handles each (the windows call
    // this when the bus descriptor is readable; PumpMessages calls it too).
    void OnBusReadable();
    // Dispatches a window message posted to the main window.
    void HandleMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    long OnUsbArrived(int slot);
    long OnPortArrived(int port, int slot);
    long OnDownloadFinished(std::uintptr_t slot);
    // The station's bounded waits: the windows call it at least once a second
    // (UI thread).
    void Tick();

    // ---- Options and start ----
    // A check box was clicked; it has already toggled itself in the view.
    void OnCheckBoxClicked(int controlId);
    void OnEfsClear();
    void OnNandCheck();
    void OnAllReset();
    void OnStartDownload();
    void OnStartSelected();
    void StartPdaSlot(int n);
    void StartPhoneSlot(int n);

    // ---- Images ----
    void OnEbootImage();
    void OnPdaImage();
    void OnPhoneImage();
    void OnOneFileImgOpen();
    void OnOneFileMergy();
    void OnStovraMergy();
    BOOL LoadEmbeddedImages(const std::string& path);

    // ---- Run events ----
    using RunEventListener = CRunEventQueue::Listener;
    // Where the run events go (engine/RunEvent.h): those of the downloaders
    // (start, phase, progress, log, end) and the station's own (a device that
    // came for a slot or went from it), in the order they happened, on the UI
    // thread from the message loop. Without a listener none are taken. Set it
    // before OnInitDialog to see the arrival of a phone already connected. UI
    // thread.
    void SetRunEventListener(RunEventListener listener);
    // The USB port path of the phone at a slot, stamped on the slot's events
    // from now on ("" when not known). Any thread.
    void SetSlotUsbPath(int slot, std::string path);
    // What keeps the desktop's services off the phone while a run writes it
    // (CRunGuardThread); what it says goes into the slot's log. None by
    // default. UI thread, before the first run.
    void SetRunGuard(std::shared_ptr<IRunGuard> guard);

    // ---- Status ----
    // Caption of the slot's progress bar (UI thread).
    void SetSlotText(int slot, const std::string& text);
    // Appends one record to the device-event log file (engineering downloader only).
    void WriteLogFile(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- State, for the front ends and the tests (UI thread) ----
    CDownLoad* Downloader(int slot) const;
    bool IsSlotFree(int slot) const { return m_state.bSlotFree[slot].load(); }
    bool IsAwaitingPort(int slot) const { return m_state.bAwaitPort[slot].load(); }
    bool IsPortFound(int slot) const { return m_bPortFound[slot]; }
    int ComPort(int slot) const { return m_nComPort[slot]; }
    bool IsRunning() const { return m_state.bRunning.load(); }
    bool IsImageOpened() const { return m_bImageOpened; }
    // A download is under way: a worker runs (in any downloader, the ones ALL
    // RESET replaced included), a run was started and has not reported its end,
    // or a slot waits for the port of a phone told to switch to modem mode.
    // The images are not changed meanwhile.
    bool DownloadInProgress() const;
    // Why the last image choice was not taken ("" when it was taken or cancelled).
    const std::string& LastRefusal() const { return m_strRefusal; }
    int OpenDevices() const { return m_nOpenDevice; }
    int MaxDevices() const { return m_nMaxDevice; }
    // Downloaders replaced by ALL RESET and not yet destroyed.
    std::size_t RetiredDownloaders() const { return m_retired.size(); }
    // Downloaders destroyed so far (each exactly once).
    int DestroyedDownloaders() const { return m_nDestroyed; }
    const DownloadInfo& Info() const { return m_DownloadInfo; }
    // The progress output attached to the slot's downloader (none for slots 1 to 7).
    IProgressOutput* ProgressOutput(int slot) const {
        return (slot >= 0 && slot < MAX_SLOTS) ? m_pSlotProgress[slot] : nullptr;
    }
    const std::string& EbootInfo() const { return m_strEbootInfo; }
    const std::string& PdaInfo() const { return m_strPdaInfo; }
    const std::string& PhoneInfoText() const { return m_strPhoneInfo; }

    // ---- IDownloadOwner (any thread) ----
    Variant GetVariant() const override { return m_variant; }
    OwnerState& State() override { return m_state; }
    bool IsChecked(int controlId) override;
    void SetChecked(int controlId, bool checked) override;
    void EnableControl(int controlId, bool enable) override;
    void SetSlotColour(int slot, unsigned colour) override;
    void SetSlotLabelText(int slot, std::string_view text) override;
    void PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void PumpMessages() override;
    void ShowDownloadCompleted() override;
    void OnRunEvent(const RunEvent& event) override;
    DownloadInfo* GetDownloadInfo() override { return &m_DownloadInfo; }
    CDloadFile& PhoneFile() override { return m_PhoneFile; }
    IClock& Clock() override { return m_clock; }
    IDeviceBus& Bus() override { return m_bus; }

private:
    class ViewMessageBox;
    struct Outputs;
    class SlotLog;
    class SlotProgress;

    bool Engineering() const { return m_variant == Variant::Downloader; }
    bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }
    // Runs `task` now on the UI thread, or posts it there from a worker.
    void RunOnUi(std::function<void()> task);
    void Box(const std::string& text, MsgIcon icon = MsgIcon::None);
    // A run event of the station's own (arrival, removal), queued behind the
    // downloaders' events.
    void ReportDevice(RunEvent event);

    // Data exchange: members into the controls, or the controls into the members.
    void UpdateData(bool bSaveAndValidate);

    // Device-change pieces.
    void ArrivalForSlot(int slot);
    bool PortIsFor(int slot, const std::string& portUsbPath) const;
    void PostUsbArrival(int slot);
    void RetryDeferredArrivals();
    void AttachOutputs(int slot, CDownLoad& downloader);
    void TakePresentInterfaces();
    // Slot 0 as the window starts: no phone there (caption and colour).
    void ShowStartingSlot();
    // A phone opened at slot 0 waits for Start: no run, no hand-over, no worker.
    bool IdlePhoneWaits() const;
    // The removal `change` of a download interface is not that waiting phone's:
    // its USB path is another's, or the interface it opened is still there.
    bool RemovalIsAnotherPhones(const DeviceChange& change);
    // The phone opened at slot 0 and waiting for Start has gone.
    void IdlePhoneGone();
    // Takes the phone that arrived while slot 0 was busy, once the slot is idle.
    void TakeWaitingArrival();
    void CountOpenDevice(int slot);
    std::unique_ptr<CDownLoad> MakeDownloader(int port);

    // Image-choice pieces.
    enum class AppImage { Eboot, Pda };
    void OnAppImage(AppImage which);
    void RefuseImage(std::string& info, int checkBox);
    void FailImage(int checkBox, const std::string& reason);
    bool RefuseWhileDownloading();

    // ALL RESET during a run: the run (and any worker a replaced downloader
    // still runs) is ended first; true when there was one to end.
    bool EndRunForReset();

    // Start pieces: a start pressed while the slot had no link.
    void KeepStartForArrival();
    bool RunKeptStart(int slot, CDownLoad& downloader, bool pdaStartKept);

    // A start operation of ours runs in the downloader and dispatches the
    // window's messages while it waits on the phone (opening a link, reading its
    // answer). Meanwhile Start and ALL RESET, whose handlers must not run then,
    // are disabled; what the station sets them to meanwhile is shown after.
    void EnterCall(CDownLoad* downloader);
    void LeaveCall(CDownLoad* downloader);
    // Enables a control in the view; Start and ALL RESET only once no call runs.
    void ViewEnable(int controlId, bool enable);
    void ShowHeldButtons();

    // Downloaders: destroyed only while no call of ours runs in them and no worker runs.
    void Destroy(std::unique_ptr<CDownLoad>& downloader);
    void ReapRetired(bool waitForWorkers);
    bool InCall(const CDownLoad* downloader) const;

    Variant m_variant;
    IStationView& m_view;
    IMessageLoop& m_loop;
    // Shared by threads: the downloader's worker asks it for its phone's USB
    // path while the station reads its notifications on the loop's thread.
    CLockedDeviceBus m_bus;
    IClock& m_clock;
    std::thread::id m_uiThread;
    std::unique_ptr<ViewMessageBox> m_pBox;
    std::shared_ptr<Outputs> m_pOutputs;
    std::shared_ptr<CRunEventQueue> m_pEvents;
    std::unique_ptr<CRunGuardThread> m_pGuard;

    OwnerState m_state;
    // Ticks of the check boxes the downloaders read (1050, 1052, 1053, 1055, 1056).
    std::array<std::atomic<bool>, 5> m_ticks{};
    static int TickIndex(int controlId);

    // images
    CBufBin m_EbootBuf;
    CBufBin m_PdaBuf;
    CDloadFile m_PhoneFile;
    std::string m_strEbootPath, m_strPdaPath, m_strPhonePath;
    std::string m_strEbootInfo, m_strPdaInfo, m_strPhoneInfo;
    bool m_bImageOpened = false;
    std::string m_strRefusal;
    DownloadInfo m_DownloadInfo;
    std::string m_strOneFilePath;

    // options
    int m_nEfsCheck = 0;

    // slots
    std::array<std::unique_ptr<CDownLoad>, MAX_SLOTS> m_pDownLoad;
    std::vector<std::unique_ptr<CDownLoad>> m_retired;
    std::vector<const CDownLoad*> m_inCall;
    // What the station last set Start and ALL RESET to (their initial state is enabled).
    bool m_bStartWanted = true;
    bool m_bAllResetWanted = true;
    std::array<bool, MAX_SLOTS> m_bPortFound{};
    std::array<int, MAX_SLOTS> m_nComPort{};
    // USB path of the device whose arrival took the slot ("" when unknown).
    std::array<std::string, MAX_SLOTS> m_strUsbPath{};
    int m_nOpenDevice = 0;
    int m_nMaxDevice = 0;
    PhoneInfo m_PhoneInfo;
    bool m_bRegistered = false;
    std::vector<int> m_deferredArrivals;
    // A download interface arrived while slot 0 was busy (and its USB path).
    bool m_bArrivalWaiting = false;
    std::string m_strWaitingUsbPath;
    // A PHONE-only start pressed with no link: run when the USB interface is open.
    bool m_bPhoneStartKept = false;
    // When slot 0 began to wait for its port (clock time), or NOT_WAITING.
    static constexpr std::uint64_t NOT_WAITING = ~std::uint64_t{0};
    std::uint64_t m_nAwaitSinceMs = NOT_WAITING;
    int m_nDestroyed = 0;

    // status
    std::array<IProgressOutput*, MAX_SLOTS> m_pSlotProgress{};
    std::unique_ptr<SlotProgress> m_pProgress0;
    std::unique_ptr<SlotLog> m_pLog0;

    // description files read at start-up
    std::string m_strStartDir;
    MergeTable m_StovraTable;
    MergeTable m_ZODivoVaTable;
    OneFileDescription m_OneFile;
};
