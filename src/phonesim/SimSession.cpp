/*
 * Decides how each answer of the simulated phone turns out and gathers what happened into the
 * shared report. Answer counts the step, tests it against the fault plan and may wait through
 * Pause; its caller acts on the Gate it gets back. Report entries go through Update, which holds
 * the mutex during the change, so a change passed to it must not call another reporting method:
 * the mutex is not recursive.
 */
#include "phonesim/SimSession.h"

#include <algorithm>

namespace {

// A host that gets a whole transfer wrong would otherwise fill the report with
// one line per packet; the first ones say what went wrong.
constexpr std::size_t kMaxErrors = 100;
// Slice of the phone's own waits, so that Stop and Unplug end them quickly.
constexpr unsigned kPauseSliceMs = 20;

}  // namespace

// Each byte is widened before its shift, so a high top byte never reaches a sign bit. Bytes 78 56
// 34 12 give 0x12345678.
DWORD SimGetLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

void SimPutLe32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

SimSession::Gate SimSession::Answer(SimStep step) {
    // Counted from 0 and before the silence test, so numbering goes on while the phone is silent.
    const unsigned index = m_counts[static_cast<std::size_t>(step)]++;
    const std::string what = std::string(SimStepName(step)) + " #" + std::to_string(index);
    if (m_silent) return Gate::Silent;
    const PhoneSimFaults& f = cfg.faults;
    if (f.unplugAt && f.unplugAt->Covers(step, index)) {
        Fault("unplugged instead of " + what);
        return Gate::Unplug;
    }
    // Silence starts at answer n of one step but then holds for all steps, and it keeps later
    // unplug and NAK faults from firing.
    if (f.silentFrom && f.silentFrom->step == step && index >= f.silentFrom->n) {
        m_silent = true;
        Fault("silent from " + what);
        return Gate::Silent;
    }
    Gate gate = Gate::Send;
    for (const FaultPoint& p : f.nakAt) {
        if (p.Covers(step, index)) {
            Fault("NAK on " + what);
            gate = Gate::Nak;
            break;
        }
    }
    // A NAK is held back like a normal answer. The delay is reported once, though it applies to
    // each answer.
    if (f.slowReplyMs > 0) {
        if (!m_slowNoted) Fault("answers held back " + std::to_string(f.slowReplyMs) + " ms");
        m_slowNoted = true;
        if (!Pause(f.slowReplyMs)) return Gate::Silent;
    }
    return gate;
}

void SimSession::Command(const std::string& what) {
    Update([&](PhoneSimReport& r) {
        // Only back-to-back repeats are merged: A, A, B, A becomes A twice, B once, A once.
        if (!r.sequence.empty() && r.sequence.back().what == what) {
            ++r.sequence.back().count;
        } else {
            r.sequence.push_back({what, 1});
        }
    });
}

void SimSession::Error(const std::string& what) {
    Update([&](PhoneSimReport& r) {
        if (r.errors.size() < kMaxErrors) {
            r.errors.push_back(what);
        } else {
            ++m_errorsDropped;
            // Error 101 adds one extra slot reading "... 1 more"; error 102 finds 101 entries and
            // rewrites that slot as "... 2 more".
            if (r.errors.size() == kMaxErrors) r.errors.push_back("");
            r.errors.back() = "... " + std::to_string(m_errorsDropped) + " more";
        }
    });
}

void SimSession::Violation(const std::string& what) {
    Update([&](PhoneSimReport& r) {
        if (r.violations.size() < kMaxErrors) r.violations.push_back(what);
    });
}

void SimSession::Fault(const std::string& what) {
    m_faultFired = true;
    Update([&](PhoneSimReport& r) { r.faults.push_back(what); });
}

void SimSession::Wire(SimLink link, bool fromHost, const BYTE* data, std::size_t len) {
    if (cfg.recordWire) {
        Update([&](PhoneSimReport& r) {
            r.wire.push_back({link, fromHost, std::vector<BYTE>(data, data + len)});
        });
    }
    if (!m_wireLog) return;
    std::fprintf(m_wireLog,
                 "%llu %s %s %zu:", static_cast<unsigned long long>(m_clock.NowMs() - m_startMs),
                 link == SimLink::Usb ? "USB" : "COM", fromHost ? "host>phone" : "phone>host", len);
    for (std::size_t i = 0; i < len; ++i) std::fprintf(m_wireLog, " %02X", data[i]);
    std::fputc('\n', m_wireLog);
    std::fflush(m_wireLog);
}

// A wait of 50 ms sleeps 20, 20 and 10, looking at m_woken before each slice. The last look
// catches a wake-up during the final slice.
bool SimSession::Pause(unsigned ms) {
    while (ms > 0) {
        if (m_woken.load()) return false;
        const unsigned slice = std::min(ms, kPauseSliceMs);
        m_clock.Sleep(slice);
        ms -= slice;
    }
    return !m_woken.load();
}
