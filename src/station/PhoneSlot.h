#pragma once
// One slot of a multi-phone station: the owner of the downloader that writes
// the phone the station gave it, one phone after the other. Each slot has a
// thread of its own that acts as its downloader's UI thread: the start
// operations (which open the links, pump messages between their attempts and
// wait on the phone) run there, so that one phone's slow opening never holds
// up another's. The slot reads the station's selection, keeps an OwnerState of
// its own for each phone (the upgrader's phases clear and restore their
// selection flags per run), and hands every run event of its downloader to the
// station's sink.
//
// Threads: TakePhone, TakePort, AwaitsPort and Stop are called from the
// station's thread; the owner interface from the slot's thread and the
// downloader's workers.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/DownLoad.h"
#include "engine/DownloadOwner.h"
#include "platform/PollMessageLoop.h"
#include "station/PhoneSelection.h"

class CPhoneSlot final : public IDownloadOwner {
public:
    // Receives the run events of the slot's phones, from any thread; never
    // calls back into the slot.
    using EventSink = std::function<void(const RunEvent&)>;

    CPhoneSlot(int slot, const PhoneSelection& selection, IDeviceBus& bus, IClock& clock,
               EventSink sink);
    // Stops (see Stop).
    ~CPhoneSlot() override;
    CPhoneSlot(const CPhoneSlot&) = delete;
    CPhoneSlot& operator=(const CPhoneSlot&) = delete;

    int SlotNumber() const { return m_nSlot; }
    // Phone `number` arrived in download mode at `usbPath` ("" when unknown):
    // the slot opens its download interface and writes the selected images, as
    // if the operator had pressed Start. Its run ends with one end event. Its
    // events carry its number.
    void TakePhone(int number, const std::string& usbPath);
    // The COM port the phone came back as: the slot opens it and the modem
    // phase follows.
    void TakePort(int comNumber);
    // The phone has been handed over to its modem and its port has not come yet.
    bool AwaitsPort() const;
    // The station ends the current phone's run itself (it reports the end):
    // the slot drops the phone's downloader and says nothing more of it; the
    // slot is free for the next phone at once.
    void Abandon();
    // Ends the phone's run now (its links close at once, its open attempts
    // end, its end event says it was stopped) and asks the slot's thread to end.
    void RequestStop();
    // RequestStop, then returns once the slot's thread has ended.
    void Stop();

    // ---- IDownloadOwner ----
    Variant GetVariant() const override { return m_selection.variant; }
    OwnerState& State() override { return m_state; }
    bool IsChecked(int controlId) override;
    void SetChecked(int, bool) override {}
    void EnableControl(int, bool) override {}
    void SetSlotColour(int, unsigned) override {}
    void SetSlotLabelText(int, std::string_view) override {}
    void PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void PumpMessages() override;
    // The run's end event says it completed; nothing more to show.
    void ShowDownloadCompleted() override {}
    void OnRunEvent(const RunEvent& event) override;
    DownloadInfo* GetDownloadInfo() override { return &m_info; }
    CDloadFile& PhoneFile() override { return *m_selection.phoneFile; }
    IClock& Clock() override { return m_clock; }
    IDeviceBus& Bus() override { return m_bus; }

private:
    // On the slot's thread.
    void Main();
    void OpenPhone(const std::string& usbPath);
    void OpenPort(int comNumber);
    void OnRunEnded();
    void DestroyDownloader();
    void ResetState();
    // Runs a start operation of the downloader; it may pump this thread's messages.
    template <class F>
    auto InCall(F call) {
        ++m_nInCall;
        auto result = call();
        --m_nInCall;
        return result;
    }

    const int m_nSlot;
    const PhoneSelection& m_selection;
    IDeviceBus& m_bus;
    IClock& m_clock;
    EventSink m_sink;

    PollMessageLoop m_loop;
    OwnerState m_state;
    DownloadInfo m_info;
    PhoneInfo m_phoneInfo;
    // Replaced on the slot's thread only, under the lock, so that Stop can
    // reach the downloader from the station's thread.
    std::mutex m_downloaderMutex;
    std::unique_ptr<CDownLoad> m_pDownLoad;
    int m_nInCall = 0;                     // start operations on the stack (slot's thread)
    bool m_bEndPending = false;            // a run ended inside a start operation
    std::atomic<bool> m_bRunEnded{false};  // the current phone's run has ended
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bPortTaken{false};  // the current phone's port was handed over
    std::atomic<bool> m_bAbandoned{false};  // the current phone's events are dropped
    std::atomic<int> m_nPhone{0};  // the number of the phone the downloader writes
    std::thread m_thread;
};
