#pragma once
// Each run's log text kept as a file for a bug report: <folder>/<date>_<time>.log
// (local time, "2026-12-15_22-30-05.log"; a second run within the same second
// gets "_2", "_3", ...). Only the newest RUN_LOGS_KEPT are kept.
#include <ctime>
#include <string>

// How many run logs are kept; the oldest go first.
inline constexpr std::size_t RUN_LOGS_KEPT = 50;

// Writes `text` as the log of a run that ended at `when` and removes the oldest
// logs beyond the number kept. Returns the file's path; "" (with the reason in
// `error`) when it could not be written.
std::string SaveRunLog(const std::string& folder, const std::string& text, std::time_t when,
                       std::string& error);
