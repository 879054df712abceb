#pragma once
// What `orvane-cli station` shows while it runs: one line per phone. On a
// terminal the lines are redrawn in place (each phone's phase and percent);
// otherwise a plain line is printed when something of a phone changes that a
// reader of a log wants (its arrival, each phase, its end, a port left alone).
// Then the summary: each phone's USB path (or bench label), result, cause and
// time.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/RunEvent.h"
#include "station/StationPhone.h"

class CBenchLabels;

class CStationLines {
public:
    // `startMs`: the clock reading the times shown count from.
    CStationLines(std::ostream& out, bool inPlace, std::uint64_t startMs);

    // Phones are shown by the bench label of their socket (`labels` outlives
    // the lines); by their USB path without labels.
    void SetLabels(const CBenchLabels* labels) { m_labels = labels; }

    // A run event of the station, in order (UI thread).
    void Show(const RunEvent& event);
    // A line of the command's own, above the phones' lines.
    void Note(const std::string& line);
    // Ends the drawing: what follows starts on a line of its own.
    void Finish();

    // The summary of the phones, one line each.
    static void PrintSummary(std::ostream& out, const std::vector<StationPhone>& phones,
                             const CBenchLabels* labels = nullptr);

private:
    struct Line {
        int slot = -1;
        std::string usbPath;
        RunPhase phase = RunPhase::None;
        int percent = 0;
        bool ended = false;
        std::string end;  // "completed", "failed: block refused", ...
    };
    std::string Text(const Line& line) const;
    void Print(const std::string& text);
    void Redraw();
    // The line of the phone in `slot` now (a new one after an end).
    Line& LineOf(int slot, const std::string& usbPath);

    std::ostream& m_out;
    bool m_inPlace;
    std::uint64_t m_startMs;
    std::vector<Line> m_lines;              // one per phone, in order of arrival
    std::map<int, std::size_t> m_slotLine;  // the running phone's line, by slot
    std::size_t m_drawn = 0;                // lines on screen below the notes
    const CBenchLabels* m_labels = nullptr;
};

// "completed", or "timed out: acknowledgement time-out".
std::string EndWords(RunOutcome outcome, EndCause cause);
