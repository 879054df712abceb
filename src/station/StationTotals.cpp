/*
 * Counts ended phones and formats the result. Both ways of counting go through CStationTally: a
 * view can feed it as phones end, and StationTotals::Of replays the station's records into a fresh
 * one, so the rate and mean are computed in one place.
 */
#include "station/StationTotals.h"

#include <cstdio>

std::string SecondsText(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

void CStationTally::Ended(bool completed, std::uint64_t durationMs) {
    if (completed) {
        ++m_done;
        m_doneMs += durationMs;
    } else {
        ++m_failed;
    }
}

StationTotals CStationTally::Totals(int inFlight, std::uint64_t elapsedMs) const {
    StationTotals t;
    t.done = m_done;
    t.failed = m_failed;
    t.inFlight = inFlight;
    // The guard also avoids dividing by zero. 5 done in 150000 ms gives 120 per hour; a shift with
    // failures only gives 0, not an empty rate.
    if (t.done + t.failed > 0 && elapsedMs > 0)
        t.perHour = static_cast<double>(t.done) * 3600000.0 / static_cast<double>(elapsedMs);
    // Integer division drops fractions of a millisecond.
    if (t.done > 0) t.meanMs = m_doneMs / static_cast<std::uint64_t>(t.done);
    return t;
}

StationTotals StationTotals::Of(const std::vector<StationPhone>& phones, std::uint64_t elapsedMs) {
    CStationTally tally;
    int inFlight = 0;
    for (const StationPhone& p : phones) {
        if (p.ended) {
            tally.Ended(p.Completed(), p.DurationMs());
        } else if (p.slot >= 0) {
            // A phone that has not ended and has no slot is counted nowhere.
            ++inFlight;
        }
    }
    return tally.Totals(inFlight, elapsedMs);
}

std::string StationTotals::Text() const {
    std::string text = "done " + std::to_string(done) + "  failed " + std::to_string(failed) +
                       "  in flight " + std::to_string(inFlight);
    if (perHour) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "  %.0f/h", *perHour);
        text += rate;
    }
    if (done > 0) text += "  mean " + SecondsText(meanMs);
    return text;
}
