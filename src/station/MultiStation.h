#pragma once
// The multi-phone station: every phone that arrives in download mode is written
// with the images and options chosen in a COrvaneStation, up to eight at once,
// each by its own downloader on its own slot (CPhoneSlot). When a phone has
// been handed over to its modem, the COM port that arrives goes to the slot
// whose phone sits at the port's USB path (PairPort); a port nobody awaits is
// never opened. A phone that arrives while every slot is busy waits for one.
//
// The engineering window and the upgrader stay single-phone (COrvaneStation);
// this is the owner of `orvane-cli station`.
//
// Threads: everything here runs on the thread of `loop` (the station's
// thread), where the run events of every phone are delivered to the listener
// in the order they happened. Each slot has a thread of its own (CPhoneSlot).
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/DeviceBus.h"
#include "devices/LockedDeviceBus.h"
#include "engine/RunEvent.h"
#include "platform/MessageLoop.h"
#include "station/PhoneSelection.h"
#include "station/PhoneSlot.h"
#include "platform/RunGuard.h"
#include "station/RunEventQueue.h"
#include "station/RunGuardThread.h"
#include "station/SocketWatch.h"
#include "station/StationPhone.h"

class COrvaneStation;
class IClock;

class CMultiStation {
public:
    struct Options {
        int phones = MAX_SLOTS;  // written at once, 1 to MAX_SLOTS
        int count = 0;           // phones to write before the station is done; 0: no bound
        // Bound of the wait for a phone's COM port after its hand-over to the
        // modem; a phone whose port has not come by then ends port_never_came.
        std::uint64_t portWaitMs = DEFAULT_PORT_WAIT_MS;
        // Start looks for COM ports present already (PortsAtStart): a phone
        // left in its modem mode by an earlier station is not written again
        // and is never announced by an arrival.
        bool portsAtStart = false;
        // A socket is suspect after this many failures in a row (SocketWatch).
        int suspectAfter = CSocketWatch::DEFAULT_SUSPECT_AFTER;
        // No more phones are taken on a suspect socket while the station runs.
        bool quarantine = false;
    };
    // A socket that became suspect, said after the end of the phone that made it so.
    struct SocketNotice {
        std::string usbPath;
        CSocketWatch::Socket socket;
        bool quarantined = false;  // no more phones are taken there
        std::uint64_t ms = 0;
    };
    using SocketListener = std::function<void(const SocketNotice&)>;
    // A COM port present when the station started.
    struct PresentPort {
        int comPort = 0;
        std::string usbPath;  // "" when not known
    };
    // COM numbers Start looks at: far more than a bench of eight sockets
    // numbers (the ports present are numbered from 1 in node order).
    static constexpr int PORTS_AT_START_MAX = 64;
    // A phone's modem port comes a few seconds after the hand-over as a rule;
    // a minute covers a slow USB re-enumeration on a loaded hub.
    static constexpr std::uint64_t DEFAULT_PORT_WAIT_MS = 60000;
    // How often the owner's loop should call Tick at least (the port waits'
    // resolution).
    static constexpr int TICK_MS = 250;
    using Listener = std::function<void(const RunEvent&)>;
    // The text of the arrival (slot -1, no phone number) of a phone that
    // arrives while the station drains: it is not taken.
    static constexpr char NOT_TAKEN_DRAINING[] =
        "not taken: the station takes no new phone (it is ending); it was not written";
    // The same for a phone plugged into a quarantined socket.
    static constexpr char NOT_TAKEN_QUARANTINED[] =
        "not taken: its socket is suspect and quarantined until the station restarts";

    // `selection` holds the images and options and outlives the station.
    CMultiStation(COrvaneStation& selection, IMessageLoop& loop, IDeviceBus& bus, IClock& clock,
                  Options options);
    // Stops every phone still running (see Stop).
    ~CMultiStation();
    CMultiStation(const CMultiStation&) = delete;
    CMultiStation& operator=(const CMultiStation&) = delete;

    // Every phone's run events (arrival, start, phase, progress, log, end,
    // removal), each with the phone's slot and USB path. An arrival or removal
    // of a COM port that is no phone's has slot -1, as has the arrival of a
    // phone not taken during a drain (its text NOT_TAKEN_DRAINING).
    void SetRunEventListener(Listener listener) { m_listener = std::move(listener); }
    // Each socket that becomes suspect, right after the run event of the end
    // that made it so.
    void SetSocketListener(SocketListener listener) { m_socketListener = std::move(listener); }
    // The sockets seen so far.
    const CSocketWatch& Sockets() const { return m_socketWatch; }
    // Told on the station's thread of each phone given a slot, before its slot
    // touches it: what is to be on record before the phone's first byte.
    using BeginHook = std::function<void(const StationPhone&)>;
    void SetRunBeginHook(BeginHook hook) { m_beginHook = std::move(hook); }
    // What keeps the desktop's services off each phone while it is written
    // (CRunGuardThread); what it says goes into the phone's log. None by
    // default. Before Start.
    void SetRunGuard(std::shared_ptr<IRunGuard> guard);

    // Starts watching the bus; false when it cannot be watched. Download
    // interfaces present now count as arrivals.
    bool Start();
    // The COM ports present at Start (with Options::portsAtStart).
    const std::vector<PresentPort>& PortsAtStart() const { return m_portsAtStart; }
    // Takes the bus's waiting notifications (call when PollFd() is readable).
    void OnBusReadable();
    void OnDeviceChange(const DeviceChange& change);
    int PollFd() const { return m_bus.PollFd(); }

    // The bounded waits: ends a phone whose port has not come within the port
    // wait. Call at least every TICK_MS while the station runs.
    void Tick();

    // Takes no new phone from now on (the end of a shift): phones waiting for
    // a slot end as not written (stopped); the phones being written go on to
    // their ends. Ports of those phones are still paired.
    void Drain();
    bool Draining() const { return m_bDraining; }
    // No phone is being written or waits for a slot.
    bool Idle() const { return Busy() == 0 && m_pending.empty(); }

    // Ends every phone still being written and every phone still waiting for a
    // slot, and the slots' threads. Their end events say `stopped`; the
    // phones' records say `cause` (EndCause::Stopped: interrupted,
    // EndCause::TimeBound: the front end's time bound passed). The end events
    // are delivered before it returns.
    void Stop(EndCause cause);

    // The phones seen so far, in the order they arrived.
    const std::vector<StationPhone>& Phones() const { return m_phones; }
    // Phones whose run has ended.
    int Ended() const { return m_nEnded; }
    // `count` phones have been written (never, without a count).
    bool Done() const { return m_options.count > 0 && m_nEnded >= m_options.count; }
    // Phones being written now.
    int Busy() const;

private:
    struct Pending {
        int phone;  // index into m_phones
    };

    void OnInterfaceArrival(const std::string& usbPath);
    void OnPortArrival(const std::string& portName, const std::string& usbPath);
    void OnRemoval(const DeviceChange& change);
    // The removal of `phone`'s interface (or its port) ends its run here: the
    // slot waits on a device that has gone.
    bool RemovalEndsRun(const StationPhone& phone, bool port) const;
    // Gives waiting phones the free slots.
    void Dispatch();
    // More phones are to be written (the count is not reached).
    bool Wanted() const;
    // Delivers `event` after what is already queued: the events of a phone keep
    // their order whichever thread made them.
    void Queue(RunEvent event);
    // An event delivered on the station's thread: one of a slot's downloader
    // updates the record of the phone the slot is writing; then the listener.
    void Deliver(RunEvent event);
    void Finish(StationPhone& phone, const RunEvent& end);
    // Ends a phone that has no run (it never got a slot, or its slot had not
    // begun to open it).
    void EndWaiting(int index, EndCause cause);
    // Ends the run of the phone in `slot` for `cause` here (the slot drops its
    // downloader): a wait of the station's that ran out.
    void EndInSlot(int slot, EndCause cause);
    // The latest phone at `usbPath` (any, for ""), or -1.
    int PhoneAt(const std::string& usbPath) const;

    IMessageLoop& m_loop;
    CLockedDeviceBus m_bus;
    IClock& m_clock;
    Options m_options;
    PhoneSelection m_selection;
    Listener m_listener;
    SocketListener m_socketListener;
    CSocketWatch m_socketWatch;
    std::set<int> m_madeSuspect;  // phones whose end made their socket suspect, not said yet
    BeginHook m_beginHook;
    // The events of the slots' downloaders (any thread) and the station's own,
    // in the order they came; each slot's events carry its phone's USB path.
    std::shared_ptr<CRunEventQueue> m_events = std::make_shared<CRunEventQueue>();
    // Told of each run's beginning and end on the station's thread, as delivered.
    std::unique_ptr<CRunGuardThread> m_pGuard;

    std::vector<std::unique_ptr<CPhoneSlot>> m_slots;
    std::array<int, MAX_SLOTS> m_slotPhone{};  // phone being written in the slot, or -1
    std::deque<Pending> m_pending;
    std::vector<StationPhone> m_phones;
    std::vector<PresentPort> m_portsAtStart;
    int m_nEnded = 0;
    std::uint64_t m_lastMs = 0;  // the time of the last event delivered
    // When each slot's phone began to wait for its port (NOT_WAITING: it does not).
    static constexpr std::uint64_t NOT_WAITING = UINT64_MAX;
    std::array<std::uint64_t, MAX_SLOTS> m_awaitSinceMs{};
    bool m_bDraining = false;
    bool m_bStopping = false;
    EndCause m_stopCause = EndCause::Stopped;
};
