#include "phonesim/PhoneSim.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "devices/DeviceBus.h"
#include "phonesim/BootLoaderAgent.h"
#include "phonesim/ModemAgent.h"
#include "phonesim/SimPty.h"
#include "phonesim/SimSession.h"
#include "phonesim/SimUsbPath.h"
#include "platform/Clock.h"

namespace {

enum class WakeReason { None, Stop, Unplug };

// Creates each parent in turn, like mkdir -p: "/tmp/bus" makes "/tmp", then "/tmp/bus". The search
// starts one past the last slash, so a leading slash is not taken as an empty name, and the final
// npos makes substr return the whole path.
bool MakeDirs(const std::string& path, std::string* error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        // A folder left by an earlier run or made by another process is no error.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            if (error) *error = partial + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

// State shared by the caller's thread and the phone's. The mutex guards reports, error, both entry
// paths and done; reason and woken are atomic because Wake sets them without the lock.
struct PhoneSim::Impl {
    explicit Impl(PhoneSimConfig c)
        : cfg(std::move(c)), clock(cfg.clock ? *cfg.clock : SteadyClock::Instance()) {}

    // Must stay declared before clock, whose initializer reads it after the move. A configured
    // clock is kept by reference and has to outlive the phone.
    PhoneSimConfig cfg;
    IClock& clock;

    mutable std::mutex mutex;
    std::condition_variable doneChanged;
    std::deque<PhoneSimReport> reports;  // a deque keeps the running report's address
    std::string error;
    std::string interfaceEntry;
    std::string portEntry;
    bool started = false;
    bool done = false;

    std::thread thread;
    int wakeFd = -1;
    std::atomic<bool> woken{false};
    std::atomic<WakeReason> reason{WakeReason::None};
    std::FILE* wireLog = nullptr;

    // The folders of both entries, and of their path files when there is a path.
    bool MakeBusDirs(std::string* why) const {
        for (SimFace face : {SimFace::Download, SimFace::Modem}) {
            const SimBusEntry entry = BusEntry(face);
            if (!MakeDirs(entry.EntryDir(), why)) return false;
            if (!cfg.usbPath.empty() && !MakeDirs(entry.UsbPathDir(), why)) return false;
        }
        return true;
    }

    // Stores the reason before it raises the flag and writes the eventfd, so whoever is woken by
    // either finds the reason already there.
    void Wake(WakeReason why) {
        reason = why;
        woken = true;
        const std::uint64_t one = 1;
        if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
    }
    // After an unplug the session goes on with a fresh wake state.
    void ClearUnplug() {
        // Only an unplug is cleared; a stop has to stay set so that Main sees it after the run.
        if (reason.load() != WakeReason::Unplug) return;
        // One read empties the eventfd counter whatever the number of wakes: two writes of 1 are
        // read as 2 and leave 0. The descriptor is non-blocking, so an empty counter does not hang
        // the thread.
        std::uint64_t value;
        (void)!::read(wakeFd, &value, sizeof value);
        reason = WakeReason::None;
        woken = false;
    }
    void SetEntry(std::string& entry, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        entry = path;
    }

    // The face's tty appears (on the bus, or through the plug); false with `why` set.
    bool Appear(SimPty& pty, SimFace face, std::string& why);
    // The face's tty goes away, then the phone closes its side.
    void Vanish(SimPty& pty, SimFace face);
    // The entry of the face on the bus, with its USB path file.
    SimBusEntry BusEntry(SimFace face) const;
    // What tests wait on while the face is present: its bus entry or its tty.
    std::string PresentAs(const SimPty& pty) const {
        return cfg.plug != nullptr ? pty.SlavePath() : pty.EntryPath();
    }

    void Main();
    void RunOnce(unsigned run);
    SimLinkEnd RunBootLoader(SimSession& session, std::vector<SimCheck>& checks, std::string& step);
    SimLinkEnd RunModem(SimSession& session, std::vector<SimCheck>& checks, std::string& step);
    void WriteReport();
};

// With a plug the tty comes from outside and the pty adopts its master; without one the pty is
// created here and linked into the bus folder. A step that fails after the face was plugged in, or
// after the path file was written, takes that back before returning.
bool PhoneSim::Impl::Appear(SimPty& pty, SimFace face, std::string& why) {
    if (cfg.plug != nullptr) {
        const int master = cfg.plug->Plug(face, why);
        if (master < 0) return false;
        if (pty.Adopt(master, &why)) return true;
        cfg.plug->Unplug(face);
        return false;
    }
    // The path file is in place before the entry appears.
    const SimBusEntry entry = BusEntry(face);
    if (!pty.Create(&why) || !entry.WriteUsbPath(cfg.usbPath, why)) return false;
    if (pty.Publish(entry.EntryDir(), entry.name, &why)) return true;
    entry.RemoveUsbPath(cfg.usbPath);
    return false;
}

void PhoneSim::Impl::Vanish(SimPty& pty, SimFace face) {
    if (cfg.plug != nullptr) cfg.plug->Unplug(face);
    pty.Remove();
    // Removed once the entry has gone.
    if (cfg.plug == nullptr) BusEntry(face).RemoveUsbPath(cfg.usbPath);
}

SimBusEntry PhoneSim::Impl::BusEntry(SimFace face) const {
    if (face == SimFace::Download) {
        return {cfg.busDir, "interfaces/" + std::string(GUID_PDA_DOWNLOAD),
                std::to_string(cfg.interfaceIndex)};
    }
    return {cfg.busDir, "ports", "COM" + std::to_string(cfg.comPort)};
}

SimLinkEnd PhoneSim::Impl::RunBootLoader(SimSession& session, std::vector<SimCheck>& checks,
                                         std::string& step) {
    SimPty pty(wakeFd);
    std::string why;
    if (!Appear(pty, SimFace::Download, why)) {
        session.Error("download interface: " + why);
        step = "arrival";
        return SimLinkEnd::Failed;
    }
    SetEntry(interfaceEntry, PresentAs(pty));
    BootLoaderAgent agent(session, pty);
    const SimLinkEnd end = agent.Run();
    step = agent.StateName();
    checks = agent.Checks();
    const bool opened = pty.HostOpened();
    session.Update([&](PhoneSimReport& r) { r.interfaceOpened = opened; });
    Vanish(pty, SimFace::Download);
    SetEntry(interfaceEntry, "");
    return end;
}

SimLinkEnd PhoneSim::Impl::RunModem(SimSession& session, std::vector<SimCheck>& checks,
                                    std::string& step) {
    SimPty pty(wakeFd);
    std::string why;
    if (!Appear(pty, SimFace::Modem, why)) {
        session.Error("COM port: " + why);
        step = "port arrival";
        return SimLinkEnd::Failed;
    }
    SetEntry(portEntry, PresentAs(pty));
    ModemAgent agent(session, pty);
    const SimLinkEnd end = agent.Run();
    step = agent.StateName();
    const std::vector<SimCheck> more = agent.Checks();
    // Appended, not assigned as in RunBootLoader, because the vector may already hold the boot
    // loader's checks.
    checks.insert(checks.end(), more.begin(), more.end());
    // Asked before Vanish removes the pty.
    const bool opened = pty.HostOpened();
    session.Update([&](PhoneSimReport& r) { r.portOpened = opened; });
    Vanish(pty, SimFace::Modem);
    SetEntry(portEntry, "");
    return end;
}

// Takes one phone from arrival to its final report. The report is added under the lock, since
// Report() and Reports() may read the deque at the same moment, and its address is then used for
// the whole run.
void PhoneSim::Impl::RunOnce(unsigned run) {
    PhoneSimReport* report;
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.emplace_back();
        report = &reports.back();
        report->run = run;
    }
    SimSession session(cfg, clock, mutex, *report, wireLog, woken, clock.NowMs());
    std::vector<SimCheck> checks;
    std::string step = "arrival";
    // Stands when the arrival pause is cut short: no face has appeared, and the ending becomes
    // "unplugged" or "stopped" according to the reason.
    SimLinkEnd end = SimLinkEnd::Woken;
    bool modem = false;
    if (session.Pause(cfg.arrivalDelayMs)) {
        if (cfg.startIn == StartMode::BootLoader) {
            end = RunBootLoader(session, checks, step);
            // Only a hand-over leads on to the modem port; any other end of the boot loader ends
            // the run.
            if (end == SimLinkEnd::HandOver) {
                step = "hand-over";
                end = session.Pause(cfg.portDelayMs) ? RunModem(session, checks, step)
                                                     : SimLinkEnd::Woken;
                modem = true;
            }
        } else {
            end = RunModem(session, checks, step);
            modem = true;
        }
    }
    // Compares the length announced to the boot loader with the expected image, and only after a
    // hand-over. It goes to the front, ahead of the agents' checks.
    if (!cfg.phoneImage.Empty() && report->handedOver) {
        SimCheck c;
        c.name = "PHONE length";
        const PhoneSimReport now = session.Snapshot();
        c.passed = now.phoneLength == cfg.phoneImage.Size();
        c.detail = "announced " + std::to_string(now.phoneLength) + ", image " +
                   std::to_string(cfg.phoneImage.Size());
        checks.insert(checks.begin(), c);
    }
    // A run that ended in the boot loader has no modem checks, so a failed one is added; otherwise
    // an expected phone image that did not arrive could still leave Passed() true.
    if (!modem && !cfg.phoneImage.Empty()) {
        checks.push_back({"CODE area", false, "not written: the modem port never came"});
    }
    std::string ending;
    switch (end) {
        case SimLinkEnd::Complete:
            ending = "complete";
            break;
        case SimLinkEnd::HandOver:
            ending = "handed over";
            break;
        case SimLinkEnd::HostClosed:
            // The same link end reads differently by phase: a host that closes the modem port
            // gives "modem done", one that closes the download interface gives "host closed".
            ending = modem ? "modem done" : "host closed";
            break;
        case SimLinkEnd::Unplugged:
            ending = "unplugged";
            break;
        case SimLinkEnd::Woken:
            ending = reason.load() == WakeReason::Unplug ? "unplugged" : "stopped";
            break;
        case SimLinkEnd::Failed:
            ending = "error";
            break;
    }
    if (end == SimLinkEnd::Woken && reason.load() == WakeReason::Unplug) {
        session.Fault("unplugged by request");
    }
    session.Update([&](PhoneSimReport& r) {
        r.ending = ending;
        r.endStep = step;
        r.checks = checks;
    });
    // Comes last because the ending and the fault entry above still need the reason.
    ClearUnplug();
}

// Runs after each run and writes all reports so far. They are copied under the lock, so the slow
// file work does not hold up callers of Report().
void PhoneSim::Impl::WriteReport() {
    if (cfg.reportPath.empty()) return;
    std::vector<PhoneSimReport> copy;
    {
        std::lock_guard<std::mutex> lock(mutex);
        copy.assign(reports.begin(), reports.end());
    }
    // Written beside the target and renamed over it, so a reader finds the previous report or the
    // new one, not half a file.
    const std::string temp = cfg.reportPath + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) return;
    const std::string json = ReportsToJson(copy);
    const bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size();
    // The close counts as well as the write, since buffered data may reach the disk only then. It
    // is tested first so the file is closed even after a short write.
    if (std::fclose(f) == 0 && ok) {
        std::rename(temp.c_str(), cfg.reportPath.c_str());
    } else {
        std::remove(temp.c_str());
    }
}

// A run count of 0 goes on until Stop(). The stop is looked at after WriteReport, so the
// interrupted run is in the file too.
void PhoneSim::Impl::Main() {
    for (unsigned run = 0; cfg.runs == 0 || run < cfg.runs; ++run) {
        RunOnce(run);
        WriteReport();
        if (reason.load() == WakeReason::Stop) break;
    }
    // Setting done under the mutex keeps Wait from missing the change between its test and its
    // sleep.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    doneChanged.notify_all();
}

PhoneSim::PhoneSim(PhoneSimConfig config) : m_impl(std::make_unique<Impl>(std::move(config))) {}

PhoneSim::~PhoneSim() {
    Stop();
    // Stop may have timed out, so this joins without a limit: the thread uses the Impl, the
    // eventfd and the wire log, which may be released only after it has ended.
    if (m_impl->thread.joinable()) m_impl->thread.join();
    if (m_impl->wakeFd >= 0) ::close(m_impl->wakeFd);
    if (m_impl->wireLog) std::fclose(m_impl->wireLog);
}

// Each branch runs only if those before it found nothing wrong, and the first failure fills why.
// With a plug the bus folder is neither needed nor created. Started is set only on success, so
// Stop() on a phone that failed to start returns at once.
bool PhoneSim::Start() {
    Impl& d = *m_impl;
    std::string why;
    if (d.started) {
        why = "already started";
    } else if (d.cfg.plug == nullptr && d.cfg.busDir.empty()) {
        why = "no bus directory";
    } else if (d.cfg.plug == nullptr && !d.MakeBusDirs(&why)) {
        // why is set
    } else if ((d.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        why = std::string("eventfd: ") + std::strerror(errno);
    } else if (!d.cfg.wireLogPath.empty() &&
               !(d.wireLog = std::fopen(d.cfg.wireLogPath.c_str(), "w"))) {
        why = d.cfg.wireLogPath + ": " + std::strerror(errno);
    }
    if (!why.empty()) {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.error = why;
        return false;
    }
    d.started = true;
    d.thread = std::thread([&d] { d.Main(); });
    return true;
}

// A phone that was not started counts as ended. Done stays set after the last run, so later calls
// return without waiting, and a timeout of 0 merely polls.
bool PhoneSim::Wait(unsigned timeoutMs) {
    Impl& d = *m_impl;
    std::unique_lock<std::mutex> lock(d.mutex);
    if (!d.started) return true;
    return d.doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&d] { return d.done; });
}

// On a timeout the stop request stays in force and the thread is left running, so the call can be
// repeated. Once done is set the join is brief, and the joinable test lets a second Stop pass.
bool PhoneSim::Stop(unsigned timeoutMs) {
    Impl& d = *m_impl;
    if (!d.started) return true;
    d.Wake(WakeReason::Stop);
    if (!Wait(timeoutMs)) return false;
    if (d.thread.joinable()) d.thread.join();
    return true;
}

void PhoneSim::Unplug() {
    if (m_impl->started) m_impl->Wake(WakeReason::Unplug);
}

PhoneSimReport PhoneSim::Report() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // An empty report with default values is returned before the first run has begun.
    return m_impl->reports.empty() ? PhoneSimReport{} : m_impl->reports.back();
}

std::vector<PhoneSimReport> PhoneSim::Reports() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return {m_impl->reports.begin(), m_impl->reports.end()};
}

std::string PhoneSim::Error() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->error;
}

std::string PhoneSim::InterfaceEntry() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->interfaceEntry;
}

std::string PhoneSim::PortEntry() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->portEntry;
}
