// Download options and start: the option boxes, the NAND dialog, ALL RESET,
// the Start button and the start decision.
#include "platform/Trace.h"
#include "station/Station.h"

namespace {
constexpr char SELECT_IMAGE_TEXT[] = "Select an image to download";
constexpr char NOT_OPEN_TEXT[] = "Not Open File";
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
    // The replaced downloader may still run a worker: it is kept aside and
    // destroyed once that worker has ended.
    if (m_pDownLoad[0]) m_retired.push_back(std::move(m_pDownLoad[0]));
    m_pDownLoad[0] = MakeDownloader(0);
    m_pDownLoad[0]->InitDownloader(0);
    m_bPhoneStartKept = false;
    m_loop.Post(WM_DOWNLOAD_FINISHED, 0, 0);
    SetSlotColour(0, SLOT_YELLOW);
    SetSlotText(0, "0%");
    m_view.ReplaceLog("");
    ViewEnable(IDC_START_DOWNLOAD, true);
    ReapRetired(false);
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
    if (m_nOpenDevice < n || n < 1 || n > MAX_SLOTS) return;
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
    if (m_nOpenDevice < n || n < 1 || n > MAX_SLOTS) return;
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
    return 0;
}

void COrvaneStation::Tick() {}
