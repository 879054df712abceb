#include "station/PhoneSlot.h"

#include <utility>

CPhoneSlot::CPhoneSlot(int slot, const PhoneSelection& selection, IDeviceBus& bus, IClock& clock,
                       EventSink sink)
    : m_nSlot(slot),
      m_selection(selection),
      m_bus(bus),
      m_clock(clock),
      m_sink(std::move(sink)),
      m_info(selection.info) {
    ResetState();
    // The finish messages of the downloader: its run's end event has said all.
    m_loop.SetMessageHandler([](unsigned, std::uintptr_t, std::intptr_t) {});
    m_thread = std::thread([this] { Main(); });
}

CPhoneSlot::~CPhoneSlot() { Stop(); }

void CPhoneSlot::Main() {
    // Looked at between tasks only, never while a start operation pumps.
    m_loop.RunUntil([this] { return m_bStopping.load(); }, -1);
    DestroyDownloader();
}

// ---------------------------------------------------------------- station's thread

void CPhoneSlot::TakePhone(int number, const std::string& usbPath) {
    m_loop.PostTask([this, number, usbPath] {
        // What the phone before left (an abandoned downloader) is gone by now.
        m_bAbandoned = false;
        m_nPhone = number;
        OpenPhone(usbPath);
    });
    m_bRunEnded = false;
    m_bPortTaken = false;
}

void CPhoneSlot::Abandon() {
    m_bAbandoned = true;
    m_bRunEnded = true;
    {
        std::lock_guard lock(m_downloaderMutex);
        if (m_pDownLoad) m_pDownLoad->RequestStop();
    }
    m_loop.PostTask([this] {
        if (m_nInCall == 0) DestroyDownloader();
        else m_bEndPending = true;
    });
}

void CPhoneSlot::TakePort(int comNumber) {
    m_bPortTaken = true;
    m_loop.PostTask([this, comNumber] { OpenPort(comNumber); });
}

bool CPhoneSlot::AwaitsPort() const {
    return m_state.bAwaitPort[m_nSlot] && !m_bPortTaken && !m_bRunEnded;
}

void CPhoneSlot::RequestStop() {
    if (m_bStopping.exchange(true)) return;
    {
        // Closing the links ends a wait of the slot's thread or of a worker at
        // once; the run's end event says it was stopped.
        std::lock_guard lock(m_downloaderMutex);
        if (m_pDownLoad) {
            m_pDownLoad->RequestStop();
            m_pDownLoad->InitDownloader(m_nSlot);
        }
    }
    m_loop.PostTask([] {});  // wakes the thread
}

void CPhoneSlot::Stop() {
    RequestStop();
    if (m_thread.joinable()) m_thread.join();
}

// ---------------------------------------------------------------- slot's thread

void CPhoneSlot::ResetState() {
    // Each phone starts from the selection, whatever the phone before left.
    m_state.bRunning = false;
    for (int i = 0; i < MAX_SLOTS; ++i) {
        m_state.bSlotFree[i] = i != m_nSlot;
        m_state.bAwaitPort[i] = false;
    }
    m_state.bEfsClear = m_selection.efsClear;
    m_state.bNandCmd = m_selection.nandCmd;
    m_state.nNandMask = m_selection.nandMask;
    m_state.bDoEboot = m_selection.eboot;
    m_state.bDoPda = m_selection.pda;
    m_state.bDoPhone = m_selection.phone;
    m_state.bHasEboot = m_selection.hasEboot;
    m_state.bHasPda = m_selection.hasPda;
    m_state.bHasPhone = m_selection.hasPhone;
    m_state.bBootUpdate = m_selection.bootUpdate;
}

void CPhoneSlot::OpenPhone(const std::string& usbPath) {
    if (m_bStopping) return;
    DestroyDownloader();
    ResetState();
    m_info = m_selection.info;
    m_info.nSlot = m_nSlot;
    {
        std::lock_guard lock(m_downloaderMutex);
        m_pDownLoad = std::make_unique<CDownLoad>(this, 0);
    }
    CDownLoad& d = *m_pDownLoad;
    d.SetPhoneUsbPath(usbPath);
    // The operator's start is implied. With EBOOT or PDA it is kept for the
    // arrival, whose opening starts the PDA worker; a PHONE-only start tells the
    // boot loader to switch to modem mode once its interface is open.
    const bool pdaStart = m_selection.eboot || m_selection.pda;
    if (pdaStart) d.StartDownload(m_nSlot);
    const BOOL opened = InCall([&] { return d.StartDownload(&m_info, m_nSlot); });
    if (opened && !pdaStart && !m_bRunEnded && !m_bStopping) {
        InCall([&] {
            d.StartPhoneDownload(m_nSlot);
            return 0;
        });
    }
    if (m_bEndPending) OnRunEnded();
}

void CPhoneSlot::OpenPort(int comNumber) {
    if (m_bStopping || m_bRunEnded || !m_pDownLoad) return;
    CDownLoad& d = *m_pDownLoad;
    d.m_nPhonePort = comNumber;
    m_phoneInfo.nPort = comNumber;
    // A port that does not open ends the run (its end event says why).
    InCall([&] { return d.StartPhoneDownload(&m_phoneInfo, m_nSlot); });
    if (m_bEndPending) OnRunEnded();
}

void CPhoneSlot::OnRunEnded() {
    if (m_nInCall > 0) {
        // A start operation of this downloader is still on the stack below.
        m_bEndPending = true;
        return;
    }
    m_bEndPending = false;
    DestroyDownloader();
}

void CPhoneSlot::DestroyDownloader() {
    std::unique_ptr<CDownLoad> gone;
    {
        std::lock_guard lock(m_downloaderMutex);
        gone = std::move(m_pDownLoad);
    }
    // Joins what is left of its workers.
    gone.reset();
}

// ---------------------------------------------------------------- owner interface

bool CPhoneSlot::IsChecked(int controlId) {
    // Only the engineering downloader's phases read boxes; the upgrader's read
    // the selection flags of the slot's state.
    return m_selection.Ticked(controlId);
}

void CPhoneSlot::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    m_loop.Post(msg, wParam, lParam);
}

void CPhoneSlot::PumpMessages() { m_loop.Pump(); }

void CPhoneSlot::OnRunEvent(const RunEvent& event) {
    if (m_bAbandoned) return;  // the station has ended this phone's run
    if (event.kind == RunEventKind::End) {
        m_bRunEnded = true;
        m_loop.PostTask([this] { OnRunEnded(); });
    }
    RunEvent numbered = event;
    numbered.phone = m_nPhone;
    m_sink(numbered);
}
