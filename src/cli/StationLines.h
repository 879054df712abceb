#pragma once
// What `orvane-cli station` shows while it runs. On a terminal: a block drawn
// in place with one line per phone in flight (its phase and percent) and one
// line of totals (done, failed, phones per hour, mean time); a phone that
// ends prints its line above the block, which then no longer shows it. In a
// pipe or a file: a plain line when something of a phone changes that a
// reader of a log wants (its arrival, each phase, its end, a port left alone).
// Every line names its phone by number and its socket by bench label (else
// USB path). Then the summary: each phone's bench label or USB path, result,
// cause and time. Everything goes through the output queue: drawing never
// waits for the reader.
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/OutputQueue.h"
#include "engine/RunEvent.h"
#include "station/StationPhone.h"
#include "station/StationTotals.h"

class CBenchLabels;

class CStationLines {
public:
    // `startMs`: the clock reading the times shown count from.
    CStationLines(COutputQueue& out, bool inPlace, std::uint64_t startMs);

    // Phones are shown by the bench label of their socket (`labels` outlives
    // the lines); by their USB path without labels.
    void SetLabels(const CBenchLabels* labels) { m_labels = labels; }

    // A run event of the station, in order (station's thread).
    void Show(const RunEvent& event);
    // A line of the command's own, above the phones in flight.
    void Note(const std::string& line);
    // The fleet's backlog, said on the totals line ("fleet: 12 unsent") from
    // the first call on.
    void SetFleetUnsent(std::uint64_t unsent);
    // Ends the drawing: the block goes, what follows starts on a line of its own.
    void Finish();

    // The block drawn in place now: the phones in flight, then the totals.
    std::string LiveBlock() const;

    // The summary of the phones, one line each.
    static void PrintSummary(std::ostream& out, const std::vector<StationPhone>& phones,
                             const CBenchLabels* labels = nullptr);

private:
    struct Line {
        int phone = 0;
        int slot = -1;
        std::string usbPath;
        RunPhase phase = RunPhase::None;
        int percent = 0;
        std::uint64_t arrivalMs = 0;
    };
    std::string Head(int phone, int slot, const std::string& usbPath) const;
    std::string Text(const Line& line) const;
    std::string At(std::uint64_t ms) const;
    void Print(const std::string& text);
    void Redraw();
    // The line of the phone in flight (made at its first event).
    Line& LineOf(const RunEvent& event);

    COutputQueue& m_out;
    bool m_inPlace;
    std::uint64_t m_startMs;
    std::map<int, Line> m_inFlight;  // by phone number (by slot when unnumbered: -1 - slot)
    CStationTally m_tally;  // the phones that ended
    std::uint64_t m_lastMs = 0;       // the latest event's time
    const CBenchLabels* m_labels = nullptr;
    std::optional<std::uint64_t> m_fleetUnsent;  // none without a fleet
};

// "completed", or "timed out: acknowledgement time-out".
std::string EndWords(RunOutcome outcome, EndCause cause);
