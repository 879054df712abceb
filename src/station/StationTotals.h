#pragma once
// The totals of a station's shift, counted one way for both its views: the
// station window's line above its rows and the terminal's line under the
// phones in flight. Done and failed count the phones that ended (failed:
// every one that ended without completing, written or not); phones per hour
// are the completed ones since the station started, once a phone has ended
// and time has passed;
// the mean is that of the completed phones' times.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/StationPhone.h"

struct StationTotals {
    int done = 0;
    int failed = 0;
    int inFlight = 0;
    std::optional<double> perHour;  // none before a phone ended or time passed
    std::uint64_t meanMs = 0;

    // The totals of `phones` (the station's records), `elapsedMs` after the
    // station started.
    static StationTotals Of(const std::vector<StationPhone>& phones, std::uint64_t elapsedMs);
    // "done 5  failed 1  in flight 3  120/h  mean 14.2 s".
    std::string Text() const;
};

// The phones of a shift counted as they end, for a view that follows the run
// events rather than the station's records.
class CStationTally {
public:
    // A phone has ended; `durationMs`: from its arrival to its end.
    void Ended(bool completed, std::uint64_t durationMs);
    // The totals with `inFlight` phones being written, `elapsedMs` after the
    // station started.
    StationTotals Totals(int inFlight, std::uint64_t elapsedMs) const;

private:
    int m_done = 0;
    int m_failed = 0;
    std::uint64_t m_doneMs = 0;  // the completed phones' times
};

// "12.3 s".
std::string SecondsText(std::uint64_t ms);
