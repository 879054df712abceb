#pragma once
// What the boot loader and the modem agent of one run share: the configuration,
// the run's report (guarded, since tests read it while the phone runs), the fault
// plan with its per-kind answer counters, the wire log and the phone's own waits.
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "phonesim/PhoneSimConfig.h"
#include "phonesim/PhoneSimReport.h"
#include "platform/Clock.h"

// Little-endian words of the packets.
DWORD SimGetLe32(const BYTE* p);
void SimPutLe32(BYTE* p, DWORD v);

class SimSession {
public:
    enum class Gate {
        Send,    // answer normally
        Nak,     // answer with the NAK code (modem answers only)
        Silent,  // do not answer
        Unplug,  // unplug instead of answering
    };

    SimSession(const PhoneSimConfig& config, IClock& clock, std::mutex& mutex,
               PhoneSimReport& report, std::FILE* wireLog, const std::atomic<bool>& woken,
               std::uint64_t startMs)
        : cfg(config),
          m_clock(clock),
          m_mutex(mutex),
          m_report(report),
          m_wireLog(wireLog),
          m_woken(woken),
          m_startMs(startMs) {}

    const PhoneSimConfig& cfg;

    // Decides the n-th answer of a kind, counting it; holds slow answers back.
    Gate Answer(SimStep step);
    bool Silenced() const { return m_silent; }
    bool FaultFired() const { return m_faultFired; }

    // Report entries (thread-safe).
    void Command(const std::string& what);
    void Error(const std::string& what);
    void Fault(const std::string& what);
    void Violation(const std::string& what);
    template <class F>
    void Update(F&& change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_report);
    }
    PhoneSimReport Snapshot() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_report;
    }
    void Wire(SimLink link, bool fromHost, const BYTE* data, std::size_t len);

    // Waits `ms` on the clock in short slices; false when the session was woken.
    bool Pause(unsigned ms);

private:
    IClock& m_clock;
    std::mutex& m_mutex;
    PhoneSimReport& m_report;
    std::FILE* m_wireLog;
    const std::atomic<bool>& m_woken;
    std::uint64_t m_startMs;
    std::array<unsigned, 14> m_counts{};
    bool m_silent = false;
    bool m_faultFired = false;
    bool m_slowNoted = false;
    unsigned m_errorsDropped = 0;
};
