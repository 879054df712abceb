#include "cli/StationLines.h"

#include <cstdio>

#include "cli/BenchLabels.h"

namespace {

std::string PortName(int com) { return "COM" + std::to_string(com); }

std::string Seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// The phone's socket: its bench label, else its USB path, else "-".
std::string Place(const std::string& usbPath, const CBenchLabels* labels) {
    const std::string place = labels ? labels->LabelOf(usbPath) : usbPath;
    return place.empty() ? "-" : place;
}

}  // namespace

std::string EndWords(RunOutcome outcome, EndCause cause) {
    if (outcome == RunOutcome::Completed) return OutcomeWords(outcome);
    return OutcomeWords(outcome) + ": " + CauseWords(cause);
}

CStationLines::CStationLines(std::ostream& out, bool inPlace, std::uint64_t startMs)
    : m_out(out), m_inPlace(inPlace), m_startMs(startMs) {}

CStationLines::Line& CStationLines::LineOf(int slot, const std::string& usbPath) {
    const auto it = m_slotLine.find(slot);
    if (it != m_slotLine.end() && !m_lines[it->second].ended) return m_lines[it->second];
    Line line;
    line.slot = slot;
    line.usbPath = usbPath;
    m_lines.push_back(line);
    m_slotLine[slot] = m_lines.size() - 1;
    return m_lines.back();
}

std::string CStationLines::Text(const Line& line) const {
    std::string text =
        "slot " + std::to_string(line.slot) + "  " + Place(line.usbPath, m_labels) + "  ";
    if (line.ended) return text + line.end;
    if (line.phase == RunPhase::None) return text + "opening";
    return text + "phase " + std::to_string(static_cast<int>(line.phase)) + " (" +
           std::string(PhaseName(line.phase)) + ") " + std::to_string(line.percent) + "%";
}

void CStationLines::Show(const RunEvent& e) {
    const std::string at = "[" + Seconds(e.ms > m_startMs ? e.ms - m_startMs : 0) + "] ";
    if (e.slot < 0) {
        // A port of no phone being written, or a phone that never got a slot.
        if (e.kind == RunEventKind::Arrival && e.device == RunDevice::Port) {
            Note(at + PortName(e.comPort) + " (" + Place(e.usbPath, m_labels) +
                 ") is awaited by no phone: left alone");
        } else if (e.kind == RunEventKind::End) {
            Note(at + Place(e.usbPath, m_labels) + " not written: " + EndWords(e.outcome, e.cause));
        }
        return;
    }
    switch (e.kind) {
        case RunEventKind::Arrival: {
            if (e.device == RunDevice::Interface) {
                Line& line = LineOf(e.slot, e.usbPath);
                if (!m_inPlace) Print(at + Text(line));
            } else if (!m_inPlace) {
                Print(at + "slot " + std::to_string(e.slot) + "  " + Place(e.usbPath, m_labels) +
                      "  modem port " + PortName(e.comPort));
            }
            break;
        }
        case RunEventKind::Phase: {
            Line& line = LineOf(e.slot, e.usbPath);
            line.phase = e.phase;
            line.percent = 0;
            if (!m_inPlace) Print(at + Text(line));
            break;
        }
        case RunEventKind::Progress:
            LineOf(e.slot, e.usbPath).percent = e.percent;
            break;
        case RunEventKind::End: {
            Line& line = LineOf(e.slot, e.usbPath);
            line.ended = true;
            line.end = EndWords(e.outcome, e.cause);
            if (!e.text.empty() && e.outcome != RunOutcome::Completed)
                line.end += " (" + e.text + ")";
            if (!m_inPlace) Print(at + Text(line));
            break;
        }
        default:
            return;
    }
    if (m_inPlace) Redraw();
}

void CStationLines::Print(const std::string& text) { m_out << text << "\n" << std::flush; }

void CStationLines::Redraw() {
    // Back to the first phone's line, then every line again.
    if (m_drawn > 0) m_out << "\033[" << m_drawn << "F";
    for (const Line& line : m_lines) m_out << "\033[2K" << Text(line) << "\n";
    m_drawn = m_lines.size();
    m_out << std::flush;
}

void CStationLines::Note(const std::string& line) {
    if (m_inPlace && m_drawn > 0) {
        // Above the phones' lines: they are drawn again below it.
        m_out << "\033[" << m_drawn << "F\033[J" << line << "\n";
        m_drawn = 0;
        Redraw();
        return;
    }
    Print(line);
}

void CStationLines::Finish() { m_out << std::flush; }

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
            << Seconds(p.DurationMs()) << "\n";
    }
    out << std::flush;
}
