#include "cli/StationLines.h"

#include <algorithm>

#include "ledger/BenchLabels.h"

namespace {

std::string PortName(int com) { return "COM" + std::to_string(com); }

// The phone's socket: its bench label, else its USB path, else "-".
std::string Place(const std::string& usbPath, const CBenchLabels* labels) {
    const std::string place = labels ? labels->LabelOf(usbPath) : usbPath;
    return place.empty() ? "-" : place;
}

// The key of a phone's line: its number, or its slot when it has none.
int KeyOf(const RunEvent& e) { return e.phone > 0 ? e.phone : -1 - e.slot; }

}  // namespace

// A completed run gets no cause; other outcomes do.
std::string EndWords(RunOutcome outcome, EndCause cause) {
    if (outcome == RunOutcome::Completed) return OutcomeWords(outcome);
    return OutcomeWords(outcome) + ": " + CauseWords(cause);
}

CStationLines::CStationLines(COutputQueue& out, bool inPlace, std::uint64_t startMs)
    : m_out(out), m_inPlace(inPlace), m_startMs(startMs), m_lastMs(startMs) {}

CStationLines::Line& CStationLines::LineOf(const RunEvent& e) {
    // try_emplace leaves an existing entry alone, so arrivalMs stays the time of the first event,
    // from which the run time is counted. An unnumbered phone in slot 0 has key -1 and in slot 3
    // key -4, which cannot clash with phone numbers, as those are above 0.
    const auto [it, added] = m_inFlight.try_emplace(KeyOf(e));
    Line& line = it->second;
    if (added) {
        line.phone = e.phone;
        line.slot = e.slot;
        line.arrivalMs = e.ms;
    }
    // The first path that is not empty is kept, even if it comes with a later event.
    if (line.usbPath.empty()) line.usbPath = e.usbPath;
    return line;
}

std::string CStationLines::At(std::uint64_t ms) const {
    return "[" + SecondsText(ms > m_startMs ? ms - m_startMs : 0) + "] ";
}

std::string CStationLines::Head(int phone, int slot, const std::string& usbPath) const {
    std::string head = phone > 0 ? "phone " + std::to_string(phone) + "  " : std::string();
    return head + "slot " + std::to_string(slot) + "  " + Place(usbPath, m_labels) + "  ";
}

std::string CStationLines::Text(const Line& line) const {
    const std::string head = Head(line.phone, line.slot, line.usbPath);
    if (line.phase == RunPhase::None) return head + "opening";
    return head + "phase " + std::to_string(static_cast<int>(line.phase)) + " (" +
           std::string(PhaseName(line.phase)) + ") " + std::to_string(line.percent) + "%";
}

void CStationLines::Show(const RunEvent& e) {
    m_lastMs = std::max(m_lastMs, e.ms);
    const std::string at = At(e.ms);
    if (e.slot < 0) {
        // A port of no phone being written, or a phone that never got a slot.
        if (e.kind == RunEventKind::Arrival && e.device == RunDevice::Interface) {
            Note(at + "phone on " + Place(e.usbPath, m_labels) + " " + e.text);
        } else if (e.kind == RunEventKind::Arrival && e.device == RunDevice::Port) {
            Note(at + PortName(e.comPort) + " (" + Place(e.usbPath, m_labels) +
                 ") is awaited by no phone: left alone");
        } else if (e.kind == RunEventKind::End) {
            m_tally.Ended(false, 0);
            Note(at + (e.phone > 0 ? "phone " + std::to_string(e.phone) + "  " : std::string()) +
                 Place(e.usbPath, m_labels) + " not written: " + EndWords(e.outcome, e.cause));
        }
        return;
    }
    switch (e.kind) {
        case RunEventKind::Arrival:
            if (e.device == RunDevice::Interface) {
                Line& line = LineOf(e);
                if (!m_inPlace) Print(at + Text(line));
            } else if (!m_inPlace) {
                Print(at + Head(e.phone, e.slot, e.usbPath) + "modem port " + PortName(e.comPort));
            }
            break;
        case RunEventKind::Phase: {
            Line& line = LineOf(e);
            line.phase = e.phase;
            line.percent = 0;
            if (!m_inPlace) Print(at + Text(line));
            break;
        }
        case RunEventKind::Progress:
            LineOf(e).percent = e.percent;
            break;
        case RunEventKind::End: {
            const Line line = LineOf(e);
            m_inFlight.erase(KeyOf(e));
            std::string end = EndWords(e.outcome, e.cause);
            if (!e.text.empty() && e.outcome != RunOutcome::Completed) end += " (" + e.text + ")";
            const std::uint64_t runMs = e.ms > line.arrivalMs ? e.ms - line.arrivalMs : 0;
            m_tally.Ended(e.outcome == RunOutcome::Completed, runMs);
            // Above the phones in flight, for good.
            Print(at + Head(line.phone, line.slot, line.usbPath) + end + "  " + SecondsText(runMs));
            break;
        }
        case RunEventKind::Removal:
            if (!m_inPlace) {
                Print(at + Head(e.phone, e.slot, e.usbPath) + "removed: " +
                      (e.device == RunDevice::Port ? PortName(e.comPort) : "download interface"));
            }
            break;
        default:
            return;
    }
    if (m_inPlace) Redraw();
}

std::string CStationLines::LiveBlock() const {
    std::string block;
    for (const auto& [key, line] : m_inFlight) block += Text(line) + "\n";
    const std::uint64_t elapsedMs = m_lastMs > m_startMs ? m_lastMs - m_startMs : 0;
    block += m_tally.Totals(static_cast<int>(m_inFlight.size()), elapsedMs).Text();
    if (m_fleetUnsent) block += "  fleet: " + std::to_string(*m_fleetUnsent) + " unsent";
    return block + "\n";
}

void CStationLines::SetFleetUnsent(std::uint64_t unsent) {
    if (m_fleetUnsent == unsent) return;
    m_fleetUnsent = unsent;
    if (m_inPlace) Redraw();
}

void CStationLines::Print(const std::string& text) {
    m_out.Push(text + "\n", COutputQueue::Keep::Always);
}

void CStationLines::Redraw() { m_out.SetLive(LiveBlock()); }

void CStationLines::Note(const std::string& line) {
    Print(line);
    if (m_inPlace) Redraw();
}

void CStationLines::Finish() {
    // Without in-place drawing no live block was ever set, so there is nothing to take away.
    if (m_inPlace) m_out.SetLive(std::string());
}

void CStationLines::PrintSummary(std::ostream& out, const std::vector<StationPhone>& phones,
                                 const CBenchLabels* labels) {
    out << "summary: " << phones.size() << (phones.size() == 1 ? " phone" : " phones") << "\n";
    for (const StationPhone& p : phones) {
        out << "  phone " << p.number << "  slot "
            << (p.slot >= 0 ? std::to_string(p.slot) : std::string("-")) << "  "
            << Place(p.usbPath, labels) << "  ";
        if (!p.ended) {
            out << "not ended\n";
            continue;
        }
        out << OutcomeWords(p.outcome) << "  "
            << (p.cause == EndCause::None ? std::string("-") : CauseWords(p.cause)) << "  "
            << SecondsText(p.DurationMs()) << "\n";
    }
    out << std::flush;
}
