// The station's life: construction, start-up, close, message dispatch, and the
// owner interface the downloaders call from their threads.
#include "station/Station.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "image/DescriptionFiles.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "station/StationMessageBox.h"
#include "station/StationOutputs.h"

namespace {
// The pause at close that gives the workers time to end (their downloaders are
// still joined when destroyed).
constexpr std::uint32_t CLOSE_PAUSE_MS = 2000;
constexpr char CONNECT_TEXT[] = "Connect your device to the PC";
constexpr char COMPLETED_TEXT[] = "Download completed!!";
}  // namespace

COrvaneStation::COrvaneStation(Variant variant, IStationView& view, IMessageLoop& loop,
                               IDeviceBus& bus, IClock& clock)
    : m_variant(variant),
      m_view(view),
      m_loop(loop),
      m_bus(bus),
      m_clock(clock),
      m_uiThread(std::this_thread::get_id()),
      m_pBox(std::make_unique<ViewMessageBox>(view)),
      m_pOutputs(std::make_shared<Outputs>(view)),
      m_pEvents(std::make_shared<CRunEventQueue>()) {
    m_PhoneFile.SetMessageBox(m_pBox.get());
    m_pProgress0 = std::make_unique<SlotProgress>(m_pOutputs, loop, 0);
    m_pLog0 = std::make_unique<SlotLog>(m_pOutputs, loop);
    // Slots 1 to 7 stay out of play for the life of the station: never free,
    // never waiting for a port, and holding a port number no removal matches.
    for (int i = 0; i < MAX_SLOTS; ++i) {
        m_state.bSlotFree[i] = (i == 0);
        m_state.bAwaitPort[i] = false;
        m_nComPort[i] = (i == 0) ? 0 : SLOT_PORT_OUT_OF_PLAY;
    }
    m_loop.SetMessageHandler(
        [this](unsigned msg, std::uintptr_t w, std::intptr_t l) { HandleMessage(msg, w, l); });
}

COrvaneStation::~COrvaneStation() {
    // Downloaders first: their destructors stop and join the workers, which may
    // still call the owner interface until then. Then the guard, which ends
    // the runs still open.
    for (auto& d : m_pDownLoad) d.reset();
    m_retired.clear();
    m_pGuard.reset();
    m_pOutputs->bAlive = false;
    m_pEvents->Close();
    m_loop.SetMessageHandler([](unsigned, std::uintptr_t, std::intptr_t) {});
}

// ---------------------------------------------------------------- start-up

BOOL COrvaneStation::OnInitDialog(const std::string& packagePath) {
    m_state.bNandCmd = false;
    m_nMaxDevice = 0;
    m_nOpenDevice = 0;
    if (Engineering()) {
        for (int id : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE, IDC_START_DOWNLOAD}) {
            ViewEnable(id, false);
        }
    } else {
        ViewEnable(IDC_START_DOWNLOAD, false);
    }

    m_bImageOpened = false;
    m_state.bRunning = false;
    m_pDownLoad[0].reset();
    m_state.bSlotFree[0] = true;
    m_state.bAwaitPort[0] = false;
    m_bPortFound[0] = false;
    m_nComPort[0] = 0;
    m_DownloadInfo = DownloadInfo{};

    RegisterDeviceEvents();

    m_pSlotProgress.fill(nullptr);
    m_pSlotProgress[0] = m_pProgress0.get();
    ShowStartingSlot();

    char cwd[4096];
    m_strStartDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    ReadMergeTable(m_StovraTable, JoinPath(m_strStartDir, kStovraIni));
    ReadMergeTable(m_ZODivoVaTable, JoinPath(m_strStartDir, kZODivoVaIni));
    m_OneFile = ReadOneFileDescription(JoinPath(m_strStartDir, kOneImgMergyIni));

    UpdateData(false);
    if (!Engineering()) LoadEmbeddedImages(packagePath);
    TakePresentInterfaces();
    return TRUE;
}

BOOL COrvaneStation::RegisterDeviceEvents() {
    if (m_bus.StartWatching()) {
        m_bRegistered = true;
        return TRUE;
    }
    char text[256];
    std::snprintf(text, sizeof text, "HUB RegisterDeviceNotification failed: %d\n", errno);
    m_view.ShowMessageBox(text, "RegisterDeviceNotification", MsgIcon::None);
    return FALSE;
}

void COrvaneStation::UnregisterDeviceEvents() { m_bRegistered = false; }

// ---------------------------------------------------------------- close

void COrvaneStation::OnClose() {
    UnregisterDeviceEvents();
    m_bImageOpened = false;
    for (int i = 0; i < m_nMaxDevice && i < MAX_SLOTS; ++i) Destroy(m_pDownLoad[i]);
}

void COrvaneStation::DestroyWindow() {
    // Every slot is covered, not only the counted ones: a downloader made by a
    // port arrival or ALL RESET before any USB arrival is destroyed too.
    for (auto& d : m_pDownLoad) {
        if (d) {
            d->DetachLogCtrl();
            d->DetachProgressCtrl();
        }
    }
    for (auto& d : m_retired) {
        d->DetachLogCtrl();
        d->DetachProgressCtrl();
    }
    // The phone is written no further once the window ends: every link closes
    // now, and the workers end on their stopped paths during the pause.
    for (auto& d : m_pDownLoad) {
        if (d) d->Stop();
    }
    for (auto& d : m_retired) d->Stop();
    m_clock.Sleep(CLOSE_PAUSE_MS);
    for (auto& d : m_pDownLoad) Destroy(d);
    ReapRetired(true);
}

void COrvaneStation::OnDestroy() {
    m_pSlotProgress.fill(nullptr);
    UnregisterDeviceEvents();
}

void COrvaneStation::Destroy(std::unique_ptr<CDownLoad>& downloader) {
    if (!downloader) return;
    if (InCall(downloader.get())) {
        // A start operation of ours is still on the stack below this handler
        // (it pumps messages); it is told to stop, and the downloader goes once
        // that call has returned.
        downloader->Stop();
        m_retired.push_back(std::move(downloader));
        return;
    }
    downloader.reset();
    ++m_nDestroyed;
}

void COrvaneStation::EnterCall(CDownLoad* downloader) {
    if (m_inCall.empty()) {
        m_view.EnableControl(IDC_START_DOWNLOAD, false);
        if (Engineering()) m_view.EnableControl(IDC_ALL_RESET, false);
    }
    m_inCall.push_back(downloader);
}

void COrvaneStation::LeaveCall(CDownLoad* downloader) {
    m_inCall.erase(std::find(m_inCall.begin(), m_inCall.end(), downloader));
    if (m_inCall.empty()) ShowHeldButtons();
}

void COrvaneStation::ViewEnable(int controlId, bool enable) {
    if (controlId == IDC_START_DOWNLOAD) {
        m_bStartWanted = enable;
    } else if (controlId == IDC_ALL_RESET) {
        m_bAllResetWanted = enable;
    } else {
        m_view.EnableControl(controlId, enable);
        return;
    }
    if (m_inCall.empty()) m_view.EnableControl(controlId, enable);
}

void COrvaneStation::ShowHeldButtons() {
    m_view.EnableControl(IDC_START_DOWNLOAD, m_bStartWanted);
    if (Engineering()) m_view.EnableControl(IDC_ALL_RESET, m_bAllResetWanted);
}

bool COrvaneStation::InCall(const CDownLoad* downloader) const {
    return std::find(m_inCall.begin(), m_inCall.end(), downloader) != m_inCall.end();
}

void COrvaneStation::ReapRetired(bool waitForWorkers) {
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        CDownLoad* d = it->get();
        if (!InCall(d) && (waitForWorkers || !d->IsWorkerRunning())) {
            it->reset();  // joins what is left of its threads
            ++m_nDestroyed;
            it = m_retired.erase(it);
        } else {
            ++it;
        }
    }
}

CDownLoad* COrvaneStation::Downloader(int slot) const {
    return (slot >= 0 && slot < MAX_SLOTS) ? m_pDownLoad[slot].get() : nullptr;
}

// ---------------------------------------------------------------- messages

void COrvaneStation::HandleMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (msg) {
        case WM_USB_ARRIVED:
            OnUsbArrived(static_cast<int>(lParam));
            break;
        case WM_PORT_ARRIVED:
            OnPortArrived(static_cast<int>(wParam), static_cast<int>(lParam));
            break;
        case WM_DOWNLOAD_FINISHED:
            OnDownloadFinished(wParam);
            break;
        case WM_COMMAND:
            if (wParam == IDC_START_SELECTED) OnStartSelected();
            break;
        default:
            break;
    }
    RetryDeferredArrivals();
    ReapRetired(false);
}

void COrvaneStation::OnBusReadable() {
    for (const DeviceChange& change : m_bus.TakeChanges()) {
        if (m_bRegistered) OnDeviceChange(change);
    }
    RetryDeferredArrivals();
    ReapRetired(false);
}

// ---------------------------------------------------------------- data exchange

void COrvaneStation::UpdateData(bool bSaveAndValidate) {
    if (!Engineering()) return;  // the upgrader binds only its progress bar and Start
    const int efs = TickIndex(IDC_EFS_CLEAR);
    if (bSaveAndValidate) {
        m_nEfsCheck = m_ticks[efs] ? 1 : 0;
        return;
    }
    m_view.SetInfoText(IDC_EBOOT_INFO, m_strEbootInfo);
    m_view.SetInfoText(IDC_PDA_INFO, m_strPdaInfo);
    m_view.SetInfoText(IDC_PHONE_INFO, m_strPhoneInfo);
    // The EFS-clear box shows what the next PHONE run will do, whatever it
    // showed when the controls were last read.
    m_nEfsCheck = m_state.bEfsClear ? 1 : 0;
    m_ticks[efs] = m_nEfsCheck != 0;
    m_view.SetChecked(IDC_EFS_CLEAR, m_nEfsCheck != 0);
}

// ---------------------------------------------------------------- owner interface

int COrvaneStation::TickIndex(int controlId) {
    switch (controlId) {
        case IDC_CHECK_EBOOT:
            return 0;
        case IDC_CHECK_PDA:
            return 1;
        case IDC_CHECK_PHONE:
            return 2;
        case IDC_EFS_CLEAR:
            return 3;
        case IDC_BOOT_UPDATE:
            return 4;
        default:
            return -1;
    }
}

bool COrvaneStation::IsChecked(int controlId) {
    if (!Engineering()) {
        // The upgrader's selection lives in flags that stand for the boxes.
        switch (controlId) {
            case IDC_CHECK_EBOOT:
                return m_state.bDoEboot;
            case IDC_CHECK_PDA:
                return m_state.bDoPda;
            case IDC_CHECK_PHONE:
                return m_state.bDoPhone;
            case IDC_BOOT_UPDATE:
                return m_state.bBootUpdate;
            default:
                return false;
        }
    }
    const int i = TickIndex(controlId);
    return i >= 0 && m_ticks[i];
}

void COrvaneStation::SetChecked(int controlId, bool checked) {
    if (!Engineering()) return;  // the upgrader's boxes are hidden and unused
    const int i = TickIndex(controlId);
    if (i >= 0) m_ticks[i] = checked;
    RunOnUi([this, controlId, checked] { m_view.SetChecked(controlId, checked); });
}

void COrvaneStation::EnableControl(int controlId, bool enable) {
    if (OnUiThread()) {
        ViewEnable(controlId, enable);
        return;
    }
    m_pOutputs->PostSetting(m_loop, controlId, enable ? 1 : 0, [controlId, enable](IStationView& v) {
        v.EnableControl(controlId, enable);
    });
}

void COrvaneStation::SetSlotColour(int slot, unsigned colour) {
    if (!Engineering() || slot != 0) return;  // only slot 0 has a label
    if (OnUiThread()) {
        m_view.SetSlotColour(slot, colour);
        return;
    }
    // Keyed apart from the control ids, which are positive.
    m_pOutputs->PostSetting(m_loop, -1 - slot, colour,
                            [slot, colour](IStationView& v) { v.SetSlotColour(slot, colour); });
}

void COrvaneStation::SetSlotLabelText(int slot, std::string_view text) {
    if (!Engineering() || slot != 0) return;
    RunOnUi([this, slot, t = std::string(text)] { m_view.SetSlotCaption(slot, t); });
}

void COrvaneStation::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    m_loop.Post(msg, wParam, lParam);
}

void COrvaneStation::PumpMessages() {
    OnBusReadable();
    m_loop.Pump();
}

void COrvaneStation::ShowDownloadCompleted() {
    // Always posted: the worker that finished never waits for the box.
    auto outputs = m_pOutputs;
    m_loop.PostTask([outputs] {
        if (outputs->bAlive) {
            outputs->view.ShowMessageBox(COMPLETED_TEXT, "", MsgIcon::Information);
        }
    });
}

void COrvaneStation::OnRunEvent(const RunEvent& event) {
    if (m_pGuard) m_pGuard->OnRunEvent(event);
    m_pEvents->Add(m_loop, event);
}

void COrvaneStation::ReportDevice(RunEvent event) { m_pEvents->Add(m_loop, std::move(event)); }

void COrvaneStation::SetRunEventListener(RunEventListener listener) {
    m_pEvents->SetListener(std::move(listener));
}

void COrvaneStation::SetSlotUsbPath(int slot, std::string path) {
    if (m_pGuard) m_pGuard->SetUsbPath(slot, path);
    m_pEvents->SetUsbPath(slot, std::move(path));
}

void COrvaneStation::SetRunGuard(std::shared_ptr<IRunGuard> guard) {
    m_pGuard.reset();
    if (!guard) return;
    // Said in the slot's log, as the downloader's own lines are.
    auto outputs = m_pOutputs;
    m_pGuard = std::make_unique<CRunGuardThread>(
        std::move(guard), [this, outputs](int slot, int, const std::string& text) {
            m_loop.PostTask([this, outputs, slot, text] {
                if (!outputs->bAlive) return;
                if (CDownLoad* d = Downloader(slot)) d->LogMessage("%s\r\n", text.c_str());
            });
        });
}

void COrvaneStation::RunOnUi(std::function<void()> task) {
    if (OnUiThread()) {
        task();
        return;
    }
    auto outputs = m_pOutputs;
    m_loop.PostTask([outputs, task = std::move(task)] {
        if (outputs->bAlive) task();
    });
}

void COrvaneStation::Box(const std::string& text, MsgIcon icon) {
    m_view.ShowMessageBox(text, "", icon);
}

void COrvaneStation::ShowStartingSlot() {
    SetSlotText(0, Engineering() ? "" : CONNECT_TEXT);
    if (Engineering()) m_view.SetSlotColour(0, SLOT_YELLOW);
}

void COrvaneStation::SetSlotText(int slot, const std::string& text) {
    if (slot < 0 || slot >= MAX_SLOTS || !m_pSlotProgress[slot]) return;
    m_pOutputs->SetCaption(m_loop, slot, text);
}
