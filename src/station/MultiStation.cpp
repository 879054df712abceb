#include "station/MultiStation.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "station/PortName.h"
#include "station/PortPairing.h"

CMultiStation::CMultiStation(COrvaneStation& selection, IMessageLoop& loop, IDeviceBus& bus,
                             IClock& clock, Options options)
    : m_loop(loop),
      m_bus(bus),
      m_clock(clock),
      m_options(options),
      m_selection(PhoneSelection::Of(selection)),
      m_socketWatch(options.suspectAfter) {
    m_options.phones = std::clamp(m_options.phones, 1, MAX_SLOTS);
    m_slotPhone.fill(-1);
    m_awaitSinceMs.fill(NOT_WAITING);
    m_events->SetListener([this](const RunEvent& e) { Deliver(e); });
    for (int slot = 0; slot < m_options.phones; ++slot) {
        m_slots.push_back(std::make_unique<CPhoneSlot>(
            slot, m_selection, m_bus, m_clock,
            [this, events = m_events](const RunEvent& e) { events->Add(m_loop, e); }));
    }
}

CMultiStation::~CMultiStation() {
    Stop(EndCause::Stopped);
    m_pGuard.reset();
    m_events->Close();
}

void CMultiStation::SetRunGuard(std::shared_ptr<IRunGuard> guard) {
    m_pGuard.reset();
    if (!guard) return;
    // Said as a log piece of the phone's run, behind what its run said so far.
    m_pGuard = std::make_unique<CRunGuardThread>(
        std::move(guard), [this, events = m_events](int slot, int phone, const std::string& text) {
            RunEvent log;
            log.kind = RunEventKind::Log;
            log.slot = slot;
            log.phone = phone;
            // Its time is that of the event ahead of it (Deliver).
            log.text = text + "\r\n";
            events->Add(m_loop, std::move(log));
        });
}

bool CMultiStation::Start() {
    const bool watching = m_bus.StartWatching();
    // A phone already connected counts as one that arrives now.
    std::vector<std::string> present;
    for (const std::string& node : m_bus.InterfacePaths(GUID_PDA_DOWNLOAD)) {
        present.push_back(m_bus.UsbPathOf(node));
    }
    // Watching began before this look: an interface that appeared in between is
    // both present and notified. Its notification, already waiting, is dropped.
    const std::vector<DeviceChange> waiting = m_bus.TakeChanges();
    if (m_options.portsAtStart) {
        for (int com = 1; com <= PORTS_AT_START_MAX; ++com) {
            const std::string node = m_bus.PortPath(com);
            if (!node.empty()) m_portsAtStart.push_back({com, m_bus.UsbPathOf(node)});
        }
    }
    for (const std::string& usbPath : present) OnInterfaceArrival(usbPath);
    for (const DeviceChange& change : waiting) {
        if (change.nEventType == DBT_DEVICEARRIVAL &&
            change.dwDeviceType == DBT_DEVTYP_DEVICEINTERFACE) {
            const auto seen = std::find(present.begin(), present.end(), change.strUsbPath);
            if (seen != present.end()) {
                present.erase(seen);
                continue;
            }
        }
        OnDeviceChange(change);
    }
    return watching;
}

void CMultiStation::OnBusReadable() {
    for (const DeviceChange& change : m_bus.TakeChanges()) OnDeviceChange(change);
}

void CMultiStation::OnDeviceChange(const DeviceChange& change) {
    if (m_bStopping) return;
    if (change.nEventType == DBT_DEVICEARRIVAL) {
        if (change.dwDeviceType == DBT_DEVTYP_DEVICEINTERFACE) {
            OnInterfaceArrival(change.strUsbPath);
        } else if (change.dwDeviceType == DBT_DEVTYP_PORT) {
            OnPortArrival(change.strPortName, change.strUsbPath);
        }
    } else if (change.nEventType == DBT_DEVICEREMOVECOMPLETE) {
        OnRemoval(change);
    }
}

int CMultiStation::Busy() const {
    return static_cast<int>(
        std::count_if(m_slotPhone.begin(), m_slotPhone.end(), [](int p) { return p >= 0; }));
}

// ---------------------------------------------------------------- arrivals

bool CMultiStation::Wanted() const {
    return m_options.count <= 0 || static_cast<int>(m_phones.size()) < m_options.count;
}

void CMultiStation::OnInterfaceArrival(const std::string& usbPath) {
    if (m_bStopping || !Wanted()) return;
    if (m_bDraining) {
        // Said, so that a phone plugged at the end of a shift does not sit
        // there unseen until it times out.
        RunEvent arrival = MakeArrival(-1, RunDevice::Interface, 0, m_clock.NowMs());
        arrival.usbPath = usbPath;
        arrival.text = NOT_TAKEN_DRAINING;
        Queue(std::move(arrival));
        return;
    }
    if (m_options.quarantine && m_socketWatch.Suspect(usbPath)) {
        RunEvent arrival = MakeArrival(-1, RunDevice::Interface, 0, m_clock.NowMs());
        arrival.usbPath = usbPath;
        arrival.text = NOT_TAKEN_QUARANTINED;
        Queue(std::move(arrival));
        return;
    }
    StationPhone phone;
    phone.number = static_cast<int>(m_phones.size()) + 1;
    phone.usbPath = usbPath;
    phone.usbSerial = m_bus.UsbSerialAt(usbPath);
    phone.arrivalMs = m_clock.NowMs();
    m_phones.push_back(std::move(phone));
    m_pending.push_back({static_cast<int>(m_phones.size()) - 1});
    Dispatch();
}

void CMultiStation::Dispatch() {
    while (!m_pending.empty() && !m_bStopping) {
        const auto free =
            std::find(m_slotPhone.begin(), m_slotPhone.begin() + m_options.phones, -1);
        if (free == m_slotPhone.begin() + m_options.phones) return;
        const int slot = static_cast<int>(free - m_slotPhone.begin());
        const int index = m_pending.front().phone;
        m_pending.pop_front();
        StationPhone& phone = m_phones[static_cast<std::size_t>(index)];
        phone.slot = slot;
        m_slotPhone[static_cast<std::size_t>(slot)] = index;
        m_events->SetUsbPath(slot, phone.usbPath);
        RunEvent arrival = MakeArrival(slot, RunDevice::Interface, 0, m_clock.NowMs());
        arrival.usbPath = phone.usbPath;
        arrival.phone = phone.number;
        Queue(std::move(arrival));
        if (m_beginHook) m_beginHook(phone);
        m_slots[static_cast<std::size_t>(slot)]->TakePhone(phone.number, phone.usbPath);
    }
}

void CMultiStation::OnPortArrival(const std::string& portName, const std::string& usbPath) {
    if (!IsComName(portName)) return;
    const int com = ComNumberOf(portName);
    std::vector<AwaitingPhone> awaiting;
    for (const auto& slot : m_slots) {
        const int index = m_slotPhone[static_cast<std::size_t>(slot->SlotNumber())];
        if (index >= 0 && slot->AwaitsPort()) {
            awaiting.push_back(
                {slot->SlotNumber(), m_phones[static_cast<std::size_t>(index)].usbPath});
        }
    }
    const int slot = PairPort(usbPath, awaiting);
    RunEvent arrival = MakeArrival(slot, RunDevice::Port, com, m_clock.NowMs());
    arrival.usbPath = usbPath;
    if (slot >= 0) {
        StationPhone& phone =
            m_phones[static_cast<std::size_t>(m_slotPhone[static_cast<std::size_t>(slot)])];
        phone.comPort = com;
        arrival.usbPath = phone.usbPath;
        arrival.phone = phone.number;
        m_slots[static_cast<std::size_t>(slot)]->TakePort(com);
    }
    // A port nobody awaits is said (slot -1) and never opened.
    Queue(std::move(arrival));
}

// ---------------------------------------------------------------- removals

int CMultiStation::PhoneAt(const std::string& usbPath) const {
    for (int i = static_cast<int>(m_phones.size()) - 1; i >= 0; --i) {
        if (m_phones[static_cast<std::size_t>(i)].usbPath == usbPath) return i;
    }
    return -1;
}

void CMultiStation::OnRemoval(const DeviceChange& change) {
    const bool port = change.dwDeviceType == DBT_DEVTYP_PORT;
    if (port && !IsComName(change.strPortName)) return;
    const int com = port ? ComNumberOf(change.strPortName) : 0;
    int index = -1;
    if (port) {
        for (int i = static_cast<int>(m_phones.size()) - 1; i >= 0 && index < 0; --i) {
            if (m_phones[static_cast<std::size_t>(i)].comPort == com) index = i;
        }
    } else if (!change.strUsbPath.empty()) {
        index = PhoneAt(change.strUsbPath);
    }
    // A phone that goes before a slot took it is never written. (Without a path
    // the removal may be any phone's: a waiting one that has gone then fails
    // to open when its slot comes.)
    if (!port && !change.strUsbPath.empty()) {
        const auto waiting = std::find_if(m_pending.rbegin(), m_pending.rend(), [&](Pending p) {
            return m_phones[static_cast<std::size_t>(p.phone)].usbPath == change.strUsbPath;
        });
        if (waiting != m_pending.rend()) {
            index = waiting->phone;
            m_pending.erase(std::next(waiting).base());
            EndWaiting(index, EndCause::Removed);
        }
    }
    const StationPhone* phone = index >= 0 ? &m_phones[static_cast<std::size_t>(index)] : nullptr;
    RunEvent removal =
        MakeRemoval(phone ? phone->slot : -1, port ? RunDevice::Port : RunDevice::Interface, com,
                    m_clock.NowMs());
    removal.usbPath = phone ? phone->usbPath : change.strUsbPath;
    removal.phone = phone ? phone->number : 0;
    Queue(std::move(removal));
    if (phone && RemovalEndsRun(*phone, port)) EndInSlot(phone->slot, EndCause::Removed);
}

bool CMultiStation::RemovalEndsRun(const StationPhone& phone, bool port) const {
    if (phone.ended || phone.slot < 0 ||
        m_slotPhone[static_cast<std::size_t>(phone.slot)] != phone.number - 1) {
        return false;
    }
    const CPhoneSlot& slot = *m_slots[static_cast<std::size_t>(phone.slot)];
    // A phase in progress sees its own link go and ends with its own words.
    // Before one began the slot may be waiting on the phone (its interface
    // being opened, its port being opened): that wait ends now. The interface
    // that goes once the phone was handed over is the hand-over itself.
    if (port) return phone.phase != RunPhase::Modem;
    return phone.phase == RunPhase::None && !slot.AwaitsPort();
}

// ---------------------------------------------------------------- events

void CMultiStation::Queue(RunEvent event) { m_events->Add(m_loop, std::move(event)); }

void CMultiStation::Deliver(RunEvent event) {
    // The events come in the order they were queued; one stamped on another
    // thread a moment before the event ahead of it takes that event's time, so
    // that the stream's times never go back.
    event.ms = std::max(event.ms, m_lastMs);
    m_lastMs = event.ms;
    // Every event names its phone (a slot's downloader stamps the phone it
    // writes). The station's own events (arrivals, removals, the ends it
    // gives) have the phone's record updated already.
    const int index = event.phone > 0 ? event.phone - 1 : -1;
    StationPhone* phone = index >= 0 ? &m_phones[static_cast<std::size_t>(index)] : nullptr;
    const bool ofRun = event.kind != RunEventKind::Arrival && event.kind != RunEventKind::Removal;
    // What a downloader still said of a run the station had ended is dropped.
    if (phone && ofRun && phone->endDelivered) return;
    if (m_pGuard && phone && ofRun) m_pGuard->OnRunEvent(event);
    const bool inSlot = phone && event.slot >= 0 && event.slot < MAX_SLOTS &&
                        m_slotPhone[static_cast<std::size_t>(event.slot)] == index;
    if (phone && ofRun) {
        switch (event.kind) {
            case RunEventKind::Phase:
                phone->phase = event.phase;
                phone->percent = 0;
                break;
            case RunEventKind::Progress:
                phone->percent = event.percent;
                break;
            case RunEventKind::End:
                if (!phone->ended) Finish(*phone, event);
                phone->endDelivered = true;
                if (inSlot) {
                    m_slotPhone[static_cast<std::size_t>(event.slot)] = -1;
                    m_awaitSinceMs[static_cast<std::size_t>(event.slot)] = NOT_WAITING;
                }
                break;
            default:
                break;
        }
    }
    if (m_listener) m_listener(event);
    if (phone && event.kind == RunEventKind::End && m_madeSuspect.erase(phone->number) > 0 &&
        m_socketListener) {
        m_socketListener({phone->usbPath, m_socketWatch.Of(phone->usbPath), m_options.quarantine,
                          event.ms});
    }
    if (inSlot && event.kind == RunEventKind::End) Dispatch();
}

void CMultiStation::Finish(StationPhone& phone, const RunEvent& end) {
    phone.ended = true;
    phone.outcome = end.outcome;
    phone.cause = end.cause;
    // The end line says the run was stopped; the record says why the
    // station stopped it (the time bound shows in the summary only).
    if (m_bStopping && end.cause == EndCause::Stopped && m_stopCause != EndCause::Stopped) {
        phone.cause = m_stopCause;
        phone.outcome = OutcomeOf(m_stopCause);
    }
    phone.text = end.text;
    phone.endMs = end.ms;
    if (m_socketWatch.Note(phone.usbPath, phone.cause)) m_madeSuspect.insert(phone.number);
    const CSocketWatch::Socket socket = m_socketWatch.Of(phone.usbPath);
    phone.socketInARow = socket.inARow;
    phone.socketSuspect = socket.suspect;
    ++m_nEnded;
}

void CMultiStation::EndWaiting(int index, EndCause cause) {
    StationPhone& phone = m_phones[static_cast<std::size_t>(index)];
    const EndCause said = cause == EndCause::TimeBound ? EndCause::Stopped : cause;
    RunEvent end = MakeEnd(phone.slot, phone.phase, said, "", m_clock.NowMs());
    end.usbPath = phone.usbPath;
    end.phone = phone.number;
    Finish(phone, end);
    Queue(std::move(end));
}

void CMultiStation::EndInSlot(int slot, EndCause cause) {
    const auto s = static_cast<std::size_t>(slot);
    const int index = m_slotPhone[s];
    if (index < 0) return;
    m_slots[s]->Abandon();
    m_slotPhone[s] = -1;
    m_awaitSinceMs[s] = NOT_WAITING;
    EndWaiting(index, cause);
    Dispatch();
}

// ---------------------------------------------------------------- waits

void CMultiStation::Tick() {
    if (m_bStopping) return;
    const std::uint64_t now = m_clock.NowMs();
    for (const auto& slot : m_slots) {
        const auto s = static_cast<std::size_t>(slot->SlotNumber());
        if (m_slotPhone[s] < 0 || !slot->AwaitsPort()) {
            m_awaitSinceMs[s] = NOT_WAITING;
            continue;
        }
        if (m_awaitSinceMs[s] == NOT_WAITING) {
            m_awaitSinceMs[s] = now;
        } else if (now - m_awaitSinceMs[s] >= m_options.portWaitMs) {
            EndInSlot(slot->SlotNumber(), EndCause::PortNeverCame);
        }
    }
}

// ---------------------------------------------------------------- stop

void CMultiStation::Drain() {
    if (m_bDraining || m_bStopping) return;
    m_bDraining = true;
    for (const Pending& p : m_pending) EndWaiting(p.phone, EndCause::Stopped);
    m_pending.clear();
}

void CMultiStation::Stop(EndCause cause) {
    if (m_bStopping) return;
    m_bStopping = true;
    m_stopCause = cause;
    for (const Pending& p : m_pending) EndWaiting(p.phone, cause);
    m_pending.clear();
    // All at once: each slot's links close now, then the threads are waited for.
    for (auto& slot : m_slots) slot->RequestStop();
    for (auto& slot : m_slots) slot->Stop();
    // Their end events (and what was queued before them) are delivered now.
    m_loop.Pump();
    // A phone whose slot had not begun to open it yet has no run to end.
    for (std::size_t slot = 0; slot < m_slotPhone.size(); ++slot) {
        const int index = m_slotPhone[slot];
        if (index < 0) continue;
        m_slotPhone[slot] = -1;
        EndWaiting(index, cause);
    }
    m_loop.Pump();
}
