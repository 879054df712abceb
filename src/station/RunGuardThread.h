#pragma once
// Tells a run guard (IRunGuard) when each slot's run begins and ends, on a
// thread of its own: the guard's calls on the system bus never hold up a
// window, a downloader or the pairing of ports, and a bus that does not answer
// costs a run nothing. A slot's run begins with its first start or phase event
// (the writing of the phone, not the link that opens at its arrival), is told
// again when a run that began without its phone's USB path learns it, reaches
// its modem phase with that phase's event, and ends with its end event,
// whatever ended it. Between requests it waits on the guard's news as well
// (a ModemManager that restarted mid-run is asked again at once).
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Messages.h"
#include "engine/RunEvent.h"
#include "platform/RunGuard.h"

class CRunGuardThread {
public:
    // Receives what the guard says for a run's log, on the guard's thread,
    // with the run's slot and phone number (as its events carry it).
    using NoticeSink = std::function<void(int slot, int phone, const std::string& text)>;

    CRunGuardThread(std::shared_ptr<IRunGuard> guard, NoticeSink notices);
    // Ends the runs still open, then returns once the guard has been told all.
    ~CRunGuardThread();
    CRunGuardThread(const CRunGuardThread&) = delete;
    CRunGuardThread& operator=(const CRunGuardThread&) = delete;

    // Any thread; never blocks on the guard. The USB path of the phone in
    // `slot`, for the events that carry none.
    void SetUsbPath(int slot, std::string path);
    // Any thread; never blocks on the guard.
    void OnRunEvent(const RunEvent& event);

private:
    enum class Step { Begins, ModemPhase, Ends };
    struct Request {
        Step step = Step::Ends;
        int slot = -1;
        int phone = 0;
        std::string usbPath;
        bool again = false;  // Begins of an open run whose phone's path became known
    };
    void Main();
    // Waits until a request is queued (or the thread is to end) or the
    // guard's news descriptor turns readable.
    void AwaitRequestOrNews();
    // The end of `slot`'s run waits behind its beginning: the run's requests
    // still waiting are dropped (true). With m_mutex held.
    bool SkipEndedRun(int slot);
    void Tell(const Request& request);

    std::shared_ptr<IRunGuard> m_guard;
    NoticeSink m_notices;
    std::mutex m_mutex;
    int m_wakeFd = -1;  // eventfd: a request is waiting, or the thread is to end
    void Wake();
    std::deque<Request> m_requests;
    std::array<bool, MAX_SLOTS> m_open{};
    std::array<std::string, MAX_SLOTS> m_runPath{};  // the open run's phone, as told
    std::array<std::string, MAX_SLOTS> m_usbPath{};
    bool m_bEnding = false;
    std::thread m_thread;
};
