#pragma once
// The rows of a results file (`orvane-cli station --results`) as `orvane-cli
// results` reads them back: one per JSON line, its totals for a line's
// reports, and the rows as CSV.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What a ledger line records: a phone about to be written, a phone's end (a
// line without "record", as older stations wrote, is one), or the note that an
// earlier station run's unfinished run has been reported.
enum class LedgerRecord { Begin, End, Unfinished };

struct ResultRow {
    LedgerRecord record = LedgerRecord::End;
    std::string runId;    // "" in lines of older stations
    std::string station;  // ""  likewise
    long long phone = 0;
    std::string label;  // the bench label, else the USB path, else ""
    std::string usbPath;
    std::string usbSerial;
    long long slot = -1;
    long long comPort = 0;  // 0: none
    std::string outcome, cause;
    long long phase = 0;  // 0: none
    std::string text;
    std::string start, end;  // ISO 8601 UTC to the millisecond (a begin: its start)
    long long durationMs = 0;
    struct Image {
        std::string image;  // "EBOOT", "PDA", "PHONE"
        long long bytes = 0;
        std::string sha256;
    };
    std::vector<Image> images;
    bool efsClear = false, bootUpdate = false, upgrader = false;
    long long nandMask = -1;  // -1: no NAND commands
    std::string causeSide;     // "phone", "socket", "" (none, or a ledger without it)
    bool socketSuspect = false;  // its socket was suspect when it ended

    bool Completed() const { return outcome == "completed"; }
    // The images, for grouping: "EBOOT 1a2b3c4d5e6f PDA ... PHONE ...".
    std::string ImageSet() const;
};

// One line of a results file, of any record; false when it is not a ledger
// line (a line torn by a crash, another file's text).
bool ParseLedgerLine(std::string_view line, ResultRow& row);
// One end line; false for anything else.
bool ParseResultRow(std::string_view line, ResultRow& row);

struct ResultTotals {
    struct Count {
        int phones = 0;
        int completed = 0;
        std::map<std::string, int> causes;  // cause -> its phones not completed
    };
    int phones = 0;
    int completed = 0;
    std::map<std::string, int> failedByCause;   // cause -> phones that failed
    std::map<std::string, int> stoppedByCause;  // stopped, time_bound: no failure of the phone
    int phoneFailures = 0;   // failures that were the phone's own
    int socketFailures = 0;  // failures that were the socket's
    // label ("station label" when the row has a station) -> phones ended
    // while their socket was suspect
    std::map<std::string, int> suspectSockets;
    std::map<std::string, Count> byStation;     // only rows that name their station
    std::map<std::string, Count> byLabel;       // "station label" when the row has a station
    std::map<std::string, Count> byImageSet;
    std::string first, last;                     // the first start and the last end
    std::vector<long long> cycleMs;              // each phone's time, in the order read

    void Add(const ResultRow& row);
    // Phones neither completed nor stopped: the failures.
    int Failed() const;
    int Stopped() const;
};

// A cause that says the station stopped the phone (the operator, the time
// bound), not that the phone or its socket failed.
bool IsStopCause(const std::string& cause);

// The totals as text, a few lines per group.
std::string TotalsText(const ResultTotals& totals);

// The CSV header line and a row's line (RFC 4180: a field with a comma, a
// quote or a line end is quoted, its quotes doubled), each ending in CR LF.
std::string CsvHeader();
std::string CsvLine(const ResultRow& row);

// "2026-12-15", "2026-12-15T08:30", "2026-12-15T08:30:15" (UTC, an optional
// trailing 'Z') as a results file writes times ("2026-12-15T08:30:15.000Z");
// false for anything else.
bool ParseSince(const std::string& text, std::string& iso);
