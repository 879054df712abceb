/*
 * Turns the station's run events into per-slot rows and the rows into display text. Show applies
 * one event to the row of its slot and returns that slot, or -1 when the event is dropped; the
 * text methods derive their strings from the row on demand. The flag inFlight gates the changes:
 * an Interface arrival sets it, End clears it, and phase, progress, removal and end events are
 * ignored while it is false. An ended row thus keeps its result until the next phone resets it.
 */
#include "station/StationRows.h"


namespace {
std::string PhaseText(RunPhase phase) { return std::string(PhaseName(phase)); }
}  // namespace

CStationRows::CStationRows(std::function<std::string(const std::string&)> labelOf)
    : m_labelOf(std::move(labelOf)) {}

int CStationRows::Show(const RunEvent& e) {
    if (e.slot < 0 || e.slot >= MAX_SLOTS) return -1;
    StationRow& row = m_rows[static_cast<std::size_t>(e.slot)];
    switch (e.kind) {
        case RunEventKind::Arrival:
            if (e.device == RunDevice::Interface) {
                // The slot's next phone: the row starts again.
                row = StationRow{};
                row.phone = e.phone;
                row.usbPath = e.usbPath;
                row.arrivalMs = e.ms;
                row.inFlight = true;
                row.colour = SLOT_LIGHT_BLUE;
            } else if (row.inFlight) {
                // Another device arriving during a run is taken as the awaited port, so only the
                // wait ends; the phone's phase and log stay.
                row.awaitsPort = false;
            }
            break;
        case RunEventKind::Start:
            break;
        case RunEventKind::Phase:
            if (!row.inFlight) return -1;
            row.phase = e.phase;
            row.percent = 0;
            row.awaitsPort = false;
            row.colour = SLOT_GREEN;
            break;
        case RunEventKind::Progress:
            // A repeated percentage returns -1, so the caller has nothing to redraw.
            if (!row.inFlight || row.percent == e.percent) return -1;
            row.percent = e.percent;
            break;
        case RunEventKind::Log:
            // Text of another phone is dropped, while phone 0 is accepted for whichever phone the
            // row holds. There is no inFlight test, so lines that come after the end are still
            // added.
            if (row.phone != e.phone && e.phone != 0) return -1;
            row.log += e.text;
            break;
        case RunEventKind::Removal:
            // The boot loader's interface goes when it hands the phone over to its
            // modem; the port is awaited until the modem phase begins.
            if (!row.inFlight || e.device != RunDevice::Interface) return -1;
            row.awaitsPort = row.phase != RunPhase::Modem;
            break;
        case RunEventKind::End:
            if (!row.inFlight) return -1;
            row.inFlight = false;
            row.awaitsPort = false;
            row.ended = true;
            row.outcome = e.outcome;
            row.cause = e.cause;
            row.endText = e.text;
            row.endMs = e.ms;
            // An end event without a phase keeps the last one reached.
            if (e.phase != RunPhase::None) row.phase = e.phase;
            row.colour = e.outcome == RunOutcome::Completed ? SLOT_YELLOW : SLOT_RED;
            // A phone that completed has had everything written.
            if (e.outcome == RunOutcome::Completed) row.percent = 100;
            break;
    }
    return e.slot;
}

std::string CStationRows::LabelText(int slot) const {
    const StationRow& row = Row(slot);
    const std::string label = m_labelOf && !row.usbPath.empty() ? m_labelOf(row.usbPath) : "";
    // A label that merely repeats the path counts as none; slot 0 then reads "PDA 1".
    if (!label.empty() && label != row.usbPath) return label;
    return "PDA " + std::to_string(slot + 1);
}

std::string CStationRows::ProgressText(int slot) const {
    const StationRow& row = Row(slot);
    if (row.phase == RunPhase::None) return {};
    return PhaseText(row.phase) + " " + std::to_string(row.percent) + "%";
}

std::string CStationRows::StatusText(int slot) const {
    const StationRow& row = Row(slot);
    if (row.phone == 0) return {};
    if (row.ended) {
        if (row.outcome == RunOutcome::Completed) {
            // The times are unsigned, so an end before the arrival would wrap to a huge number; it
            // gives 0 instead. Arrival 1000 and end 13300 read "completed in 12.3 s".
            return "completed in " + SecondsText(row.endMs > row.arrivalMs ? row.endMs - row.arrivalMs : 0);
        }
        return OutcomeWords(row.outcome) + ": " + CauseWords(row.cause);
    }
    // Tested before the phase, because a waiting phone still has the phase it reached earlier.
    if (row.awaitsPort) return "waiting for its modem port";
    if (row.phase == RunPhase::None) return "waiting";
    return "writing " + PhaseText(row.phase);
}
