#include "cli/JsonEvents.h"

#include "ledger/BenchLabels.h"
#include "ledger/LedgerLines.h"
#include "ledger/ResultRows.h"
#include "ledger/RunIdentity.h"

#include <algorithm>

namespace {

void AddPhone(JsonObject& line, int phone, int slot, const std::string& usbPath,
              const CBenchLabels* labels, const CRunIdentity* identity) {
    if (phone > 0) {
        line.AddNumber("phone", phone);
    } else {
        line.AddNull("phone");
    }
    if (identity) {
        const std::string& runId = identity->Of(phone);
        if (runId.empty()) {
            line.AddNull("run_id");
        } else {
            line.AddString("run_id", runId);
        }
    }
    line.AddNumber("slot", slot);
    const std::string label = labels ? labels->LabelOf(usbPath) : usbPath;
    if (usbPath.empty()) {
        line.AddNull("usb_path");
    } else {
        line.AddString("usb_path", usbPath);
    }
    if (label.empty()) {
        line.AddNull("label");
    } else {
        line.AddString("label", label);
    }
}

void AddDevice(JsonObject& line, const RunEvent& e) {
    line.AddString("device", DeviceName(e.device));
    if (e.device == RunDevice::Port) {
        line.AddNumber("com_port", e.comPort);
    } else {
        line.AddNull("com_port");
    }
}

void AddPhase(JsonObject& line, RunPhase phase) {
    if (phase == RunPhase::None) {
        line.AddNull("phase");
    } else {
        line.AddNumber("phase", static_cast<int>(phase));
    }
}

}  // namespace

// ---------------------------------------------------------------- results

void CPhoneResults::Note(const RunEvent& event) {
    auto open = m_open.find(event.slot);
    if (open == m_open.end()) {
        // Only an arrival or a start opens a run; a stray progress, log or end event at an empty
        // slot is ignored.
        if (event.kind != RunEventKind::Arrival && event.kind != RunEventKind::Start) return;
        PhoneResult phone;
        phone.slot = event.slot;
        phone.startMs = event.ms;
        m_phones.push_back(phone);
        // The map keeps an index and not a pointer, as a later push_back may move the vector's
        // elements.
        open = m_open.emplace(event.slot, m_phones.size() - 1).first;
    }
    PhoneResult& phone = m_phones[open->second];
    // The first path that is not empty stays for the whole run, even if the opening event had
    // none.
    if (phone.usbPath.empty()) phone.usbPath = event.usbPath;
    if (event.kind != RunEventKind::End) return;
    phone.outcome = event.outcome;
    phone.cause = event.cause;
    phone.text = event.text;
    phone.endMs = event.ms;
    phone.ended = true;
    // Frees the slot, so its next arrival or start begins a new result; the finished one stays in
    // m_phones.
    m_open.erase(open);
}

// Runs that already ended have left m_open, so their outcome is not overwritten.
void CPhoneResults::EndOpen(EndCause cause, std::uint64_t ms) {
    for (const auto& [slot, index] : m_open) {
        PhoneResult& phone = m_phones[index];
        phone.outcome = OutcomeOf(cause);
        phone.cause = cause;
        phone.endMs = ms;
        phone.ended = true;
    }
    m_open.clear();
}

// ---------------------------------------------------------------- writer

CJsonEventWriter::CJsonEventWriter(std::ostream& out, std::uint64_t startMs,
                                   std::chrono::system_clock::time_point startTime)
    : m_out(out), m_startMs(startMs), m_startTime(startTime) {}

JsonObject CJsonEventWriter::Line(std::string_view kind, std::uint64_t ms) const {
    const std::uint64_t since = ms > m_startMs ? ms - m_startMs : 0;
    JsonObject line;
    line.AddString("kind", kind);
    line.AddNumber("ms", static_cast<std::int64_t>(since));
    line.AddString("time", IsoUtc(m_startTime + std::chrono::milliseconds(since)));
    if (m_identity) line.AddString("station", m_identity->StationId());
    return line;
}

void CJsonEventWriter::Emit(const JsonObject& line) { m_out << line.Str() << '\n' << std::flush; }

void CJsonEventWriter::Write(const RunEvent& e) {
    if (e.kind == RunEventKind::Progress) {
        const auto last = m_lastProgressMs.find(e.slot);
        // With the last line at 1000 ms, a progress at 1060 is held and one at 1100 is written. A
        // newer held value replaces the older one, so at most one waits per slot.
        if (last != m_lastProgressMs.end() && e.ms < last->second + PROGRESS_INTERVAL_MS) {
            // Held back: written if the phase ends before the next is due.
            m_heldProgress[e.slot] = e;
            return;
        }
        m_lastProgressMs[e.slot] = e.ms;
        // The value being written is newer than any held one, which would otherwise come out later
        // as a step back.
        m_heldProgress.erase(e.slot);
    } else if (e.kind != RunEventKind::Log) {
        // Anything else of the phone (a hand-over, the next phase, the end)
        // closes the phase: its last value is never lost to the rate. It is
        // written as of now, just before the line that closes the phase.
        const auto held = m_heldProgress.find(e.slot);
        if (held != m_heldProgress.end()) {
            // Copied before the erase below, which destroys the held event.
            RunEvent progress = held->second;
            // A value held at 1060 and released by an event at 1080 is stamped 1080, which keeps
            // it from dating before lines already written in between.
            progress.ms = std::max(progress.ms, e.ms);
            // The released line counts for the rate as well, so a progress of the next phase
            // within 100 ms of it is held.
            m_lastProgressMs[e.slot] = progress.ms;
            m_heldProgress.erase(held);
            Emit(EventLine(progress));
        }
    }
    Emit(EventLine(e));
}

JsonObject CJsonEventWriter::EventLine(const RunEvent& e) const {
    JsonObject line = Line(KindName(e.kind), e.ms);
    AddPhone(line, e.phone, e.slot, e.usbPath, m_labels, m_identity);
    switch (e.kind) {
        case RunEventKind::Arrival:
        case RunEventKind::Removal:
            AddDevice(line, e);
            // Why a phone that arrived was not taken (a station's drain).
            if (!e.text.empty()) line.AddString("text", e.text);
            break;
        case RunEventKind::Start:
            break;
        case RunEventKind::Phase:
            AddPhase(line, e.phase);
            line.AddString("name", PhaseName(e.phase));
            break;
        case RunEventKind::Progress:
            AddPhase(line, e.phase);
            line.AddNumber("percent", e.percent);
            break;
        case RunEventKind::Log:
            line.AddString("text", e.text);
            break;
        case RunEventKind::End:
            AddPhase(line, e.phase);
            line.AddString("outcome", OutcomeName(e.outcome));
            line.AddString("cause", CauseName(e.cause));
            // The cause in words: `text` is what the window shows, which may
            // name another fault than the cause (a time-out of a phone removed).
            line.AddString("cause_text", e.cause == EndCause::None ? "" : CauseWords(e.cause));
            line.AddString("text", e.text);
            break;
    }
    return line;
}

void CJsonEventWriter::WriteUnfinished(const ResultRow& begin, std::uint64_t nowMs) {
    JsonObject line = Line("unfinished", nowMs);
    line.AddString("run_id", begin.runId);
    line.AddString("of_station", begin.station);
    line.AddNumber("phone", begin.phone);
    line.AddNumber("slot", begin.slot);
    auto textOrNull = [&line](std::string_view key, const std::string& text) {
        if (text.empty()) {
            line.AddNull(key);
        } else {
            line.AddString(key, text);
        }
    };
    textOrNull("usb_path", begin.usbPath);
    textOrNull("label", begin.label);
    textOrNull("usb_serial", begin.usbSerial);
    line.AddString("start", begin.start);
    line.AddString("text", UNFINISHED_WORDS);
    Emit(line);
}

void CJsonEventWriter::WriteFleet(std::uint64_t unsent, const std::string& text,
                                  std::uint64_t nowMs) {
    JsonObject line = Line("fleet", nowMs);
    line.AddNumber("unsent", static_cast<std::int64_t>(unsent));
    line.AddString("text", text);
    Emit(line);
}

void CJsonEventWriter::WriteSummary(const RunSummary& summary, std::uint64_t nowMs) {
    std::string phones = "[";
    for (const PhoneResult& p : summary.phones) {
        if (phones.size() > 1) phones += ',';
        JsonObject phone;
        AddPhone(phone, p.phone, p.slot, p.usbPath, m_labels, m_identity);
        phone.AddString("outcome", OutcomeName(p.outcome));
        phone.AddString("cause", CauseName(p.cause));
        phone.AddString("text", p.text);
        phone.AddNumber("run_ms",
                        static_cast<std::int64_t>(p.endMs > p.startMs ? p.endMs - p.startMs : 0));
        phones += phone.Str();
    }
    phones += ']';
    JsonObject line = Line("summary", nowMs);
    line.AddString("outcome", OutcomeName(summary.outcome));
    line.AddString("cause", CauseName(summary.cause));
    line.AddString("text", summary.text);
    line.AddNumber("exit", summary.exitStatus);
    line.AddRaw("phones", phones);
    if (summary.dropped) {
        JsonObject dropped;
        dropped.AddNumber("progress", static_cast<std::int64_t>(summary.dropped->progress));
        dropped.AddNumber("log", static_cast<std::int64_t>(summary.dropped->log));
        line.AddRaw("dropped", dropped.Str());
    }
    if (!summary.unrecorded.empty()) {
        std::string unrecorded = "[";
        for (const int phone : summary.unrecorded) {
            if (unrecorded.size() > 1) unrecorded += ',';
            unrecorded += std::to_string(phone);
        }
        line.AddRaw("unrecorded", unrecorded + "]");
    }
    Emit(line);
}

void CJsonEventWriter::WriteSocket(const SocketState& socket, std::uint64_t ms) {
    JsonObject line = Line("socket", ms);
    // No phone's line: a socket has neither a phone nor a slot.
    AddPhone(line, 0, -1, socket.usbPath, m_labels, m_identity);
    line.AddString("state", socket.quarantined ? "quarantined" : "suspect");
    line.AddNumber("failures", socket.inARow);
    line.AddNumber("phone_failures", socket.phoneFailures);
    line.AddNumber("socket_failures", socket.socketFailures);
    line.AddString("last_cause", CauseName(socket.lastCause));
    Emit(line);
}
