// Download options and start: the option boxes, the NAND dialog, ALL RESET,
// the Start button and the start decision.
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "station/Station.h"
#include "station/StationOutputs.h"

namespace {
constexpr char SELECT_IMAGE_TEXT[] = "Select an image to download";
constexpr char NOT_OPEN_TEXT[] = "Not Open File";
constexpr char RESET_STOP_TEXT[] = "ALL RESET: the download was stopped.";
constexpr char PORT_NEVER_CAME_TEXT[] = "modem port never came";
constexpr char START_KEPT_TEXT[] = "Start kept: the next phone connected is written.";
}  // namespace

void COrvaneStation::OnCheckBoxClicked(int controlId) {
    const int i = TickIndex(controlId);
    if (i < 0 || !Engineering()) return;
    m_ticks[i] = m_view.IsChecked(controlId);
    switch (controlId) {
        case IDC_EFS_CLEAR:
            OnEfsClear();
            break;
        case IDC_CHECK_EBOOT:
        case IDC_CHECK_PDA:
        case IDC_CHECK_PHONE:
            ViewEnable(controlId, true);
            break;
        default:
            break;
    }
}

void COrvaneStation::OnEfsClear() {
    const bool ticked = m_ticks[TickIndex(IDC_EFS_CLEAR)];
    m_state.bEfsClear = ticked;
    if (ticked) m_view.ShowWarning();
}

void COrvaneStation::OnNandCheck() {
    m_state.bNandCmd = true;
    m_state.nNandMask = m_view.RunNandDialog(m_state.nNandMask);
}

void COrvaneStation::OnAllReset() {
    const bool stopped = EndRunForReset();
    // The replaced downloader may still be attached to a start operation of
    // ours: it is kept aside and destroyed once that has returned.
    if (m_pDownLoad[0]) m_retired.push_back(std::move(m_pDownLoad[0]));
    m_pDownLoad[0] = MakeDownloader(0);
    m_pDownLoad[0]->InitDownloader(0);
    m_bPhoneStartKept = false;
    m_nAwaitSinceMs = NOT_WAITING;
    m_state.bRunning = false;
    m_loop.Post(WM_DOWNLOAD_FINISHED, 0, 0);
    SetSlotText(0, "0%");
    if (stopped) {
        // After everything the ended run's worker posted: the label and the log
        // say that the run was stopped, whatever that worker drew last.
        auto outputs = m_pOutputs;
        m_loop.PostTask([outputs] {
            if (!outputs->bAlive) return;
            outputs->view.SetSlotColour(0, SLOT_RED);
            outputs->view.ReplaceLog(std::string(RESET_STOP_TEXT) + "\r\n");
        });
    } else {
        SetSlotColour(0, SLOT_YELLOW);
        m_view.ReplaceLog("");
    }
    ViewEnable(IDC_START_DOWNLOAD, true);
    ReapRetired(false);
}

bool COrvaneStation::EndRunForReset() {
    if (!DownloadInProgress()) return false;
    auto stop = [](CDownLoad& d) {
        // Its outputs go with it: what it says from now on is kept in its run's
        // log (the run events), not drawn over the reset window.
        d.SetLogCtrl(nullptr);
        d.SetProgressCtrl(nullptr);
        d.StopRun(RESET_STOP_TEXT);
    };
    if (m_pDownLoad[0]) stop(*m_pDownLoad[0]);
    for (auto& d : m_retired) {
        if (d->IsWorkerRunning()) stop(*d);
    }
    return true;
}

void COrvaneStation::Tick() {
    const bool waiting = m_state.bAwaitPort[0] && !m_bPortFound[0];
    if (!waiting) {
        m_nAwaitSinceMs = NOT_WAITING;
        return;
    }
    const std::uint64_t now = m_clock.NowMs();
    if (m_nAwaitSinceMs == NOT_WAITING) {
        m_nAwaitSinceMs = now;
        return;
    }
    if (now - m_nAwaitSinceMs < PORT_WAIT_MS) return;
    CDownLoad* d = m_pDownLoad[0].get();
    // A worker still returning from its hand-over, or an opening of ours on the
    // stack, is waited for: the next tick looks again.
    if (!d || d->IsWorkerRunning() || InCall(d)) return;
    m_nAwaitSinceMs = NOT_WAITING;
    d->EndRunByOwner(EndCause::PortNeverCame, PORT_NEVER_CAME_TEXT);
    if (Engineering()) ViewEnable(IDC_ALL_RESET, true);
}

void COrvaneStation::OnStartDownload() {
    if (m_nComPort[0] == 0) {
        m_loop.Post(WM_COMMAND, IDC_START_SELECTED, 0);
        Trace("(m_nComPort[--0]\r\n");
    }
    if (Engineering()) {
        for (int id : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE, IDC_ALL_RESET}) {
            ViewEnable(id, false);
        }
    }
    ViewEnable(IDC_START_DOWNLOAD, false);
}

void COrvaneStation::OnStartSelected() {
    const bool eboot = IsChecked(IDC_CHECK_EBOOT);
    const bool pda = IsChecked(IDC_CHECK_PDA);
    const bool phone = IsChecked(IDC_CHECK_PHONE);
    if (phone && !eboot && !pda) {
        StartPhoneSlot(1);
    } else if (eboot || pda) {
        StartPdaSlot(1);
    } else {
        Box(SELECT_IMAGE_TEXT, MsgIcon::Exclamation);
        ViewEnable(IDC_START_DOWNLOAD, true);
    }
}

void COrvaneStation::StartPdaSlot(int n) {
    // A slot never opened still has a downloader after ALL RESET: its start is
    // kept for the phone's arrival, as after a phone that was pulled.
    if (n < 1 || n > MAX_SLOTS) return;
    if (!m_bImageOpened) {
        Box(NOT_OPEN_TEXT);
        return;
    }
    CDownLoad* d = m_pDownLoad[n - 1].get();
    if (!d) return;
    const bool linked = d->m_bFlagSet.bCreateUSB;
    d->StartDownload(n - 1);
    // Without a link the downloader only keeps the start for the next arrival.
    if (!linked) KeepStartForArrival();
}

void COrvaneStation::StartPhoneSlot(int n) {
    if (n < 1 || n > MAX_SLOTS) return;
    if (!m_bImageOpened) {
        Box(NOT_OPEN_TEXT);
        return;
    }
    CDownLoad* d = m_pDownLoad[n - 1].get();
    if (!d) return;
    if (!d->m_bFlagSet.bCreatePhone && !d->m_bFlagSet.bCreateUSB) {
        // Neither the port is open nor the boot loader there to be told to switch
        // to modem mode: the start waits for the USB interface.
        m_bPhoneStartKept = true;
        KeepStartForArrival();
        return;
    }
    EnterCall(d);
    d->StartPhoneDownload(n - 1);
    LeaveCall(d);
}

// A start pressed while the slot has no link starts nothing yet. The slot is not
// marked running meanwhile, so that the phone's next arrival is taken and runs
// the start, and ALL RESET stays available to drop it.
void COrvaneStation::KeepStartForArrival() {
    m_state.bRunning = false;
    // Said where the operator looks: the next phone is written at once.
    SetSlotText(0, START_KEPT_TEXT);
    if (Engineering()) ViewEnable(IDC_ALL_RESET, true);
}

// After a USB arrival has opened the link: runs a start kept for it. The PDA
// worker was started by the opening itself (the downloader kept the request);
// a PHONE-only start sends its switch to modem mode now. True when a run began.
bool COrvaneStation::RunKeptStart(int slot, CDownLoad& downloader, bool pdaStartKept) {
    if (m_bPhoneStartKept) {
        m_bPhoneStartKept = false;
        EnterCall(&downloader);
        downloader.StartPhoneDownload(slot);
        LeaveCall(&downloader);
    } else if (pdaStartKept && downloader.IsWorkerRunning()) {
        m_state.bRunning = true;
    } else {
        return false;
    }
    if (Engineering()) ViewEnable(IDC_ALL_RESET, false);
    return true;
}

long COrvaneStation::OnDownloadFinished(std::uintptr_t slot) {
    // Slots 1 to 7 are never in play: they must not become free.
    if (slot != 0) return 0;
    m_state.bSlotFree[slot] = true;
    m_state.bRunning = false;
    TakeWaitingArrival();
    return 0;
}
