#pragma once
// What the station window shows of its eight slots, without widgets: one row
// per slot with the slot's label text and colour, the text of its progress bar
// and its position, the phone's status in words and its USB path, and the log
// of the slot's current phone (or its last one). A row that ends stays as it
// ended until the slot's next phone arrives. Fed every run event of the
// station in order, on the station's thread.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Messages.h"
#include "engine/RunEvent.h"
#include "station/StationPhone.h"
#include "station/StationTotals.h"

struct StationRow {
    int phone = 0;  // 0: no phone yet
    std::string usbPath;
    unsigned colour = SLOT_YELLOW;
    RunPhase phase = RunPhase::None;
    int percent = 0;
    bool inFlight = false;
    bool awaitsPort = false;  // handed over to its modem, its port not yet there
    bool ended = false;
    RunOutcome outcome = RunOutcome::Completed;
    EndCause cause = EndCause::None;
    std::string endText;  // the engine's text for the ending
    std::uint64_t arrivalMs = 0;
    std::uint64_t endMs = 0;
    std::string log;  // the current phone's log, or the last one's
};

class CStationRows {
public:
    // `labelOf` gives the bench label of a USB path ("" when it has none).
    explicit CStationRows(std::function<std::string(const std::string&)> labelOf = {});

    // A run event of the station, in order. Returns the slot whose row changed
    // (-1 for none).
    int Show(const RunEvent& event);

    const StationRow& Row(int slot) const { return m_rows.at(static_cast<std::size_t>(slot)); }
    // The slot label: the bench label of the row's socket, else "PDA n".
    std::string LabelText(int slot) const;
    // The progress bar's caption: the phase and its percentage ("" before any phase).
    std::string ProgressText(int slot) const;
    // "waiting", "EBOOT 40%", "waiting for its modem port", "completed in 12.3 s",
    // "failed: block refused".
    std::string StatusText(int slot) const;

private:
    std::function<std::string(const std::string&)> m_labelOf;
    std::array<StationRow, MAX_SLOTS> m_rows{};
};
