#pragma once
// Reads a results file (`orvane-cli station --results`, the station window's
// results.jsonl) line by line, as `orvane-cli results`, the window's
// "Results…" and a station finding its unfinished runs do: every ledger record
// (begin, end, unfinished note) as a row; lines that are no ledger lines (a
// line torn by a crash, one far too long to be a ledger line) are counted.
#include <functional>
#include <string>
#include <vector>

#include "ledger/ResultRows.h"

using LedgerRecordFn = std::function<void(const ResultRow&)>;

// One line of a ledger, from a file or the fleet's database: its record to
// `onRecord`; a blank line is skipped, anything else counted in `unreadable`.
void ReadLedgerLine(const std::string& line, const LedgerRecordFn& onRecord, int& unreadable);

// Every record of the file at `path`. False with `error` when the file cannot
// be opened (or is no regular file) or read.
bool ReadLedgerFile(const std::string& path, const LedgerRecordFn& onRecord, int& unreadable,
                    std::string& error);

// Every end record (a phone's results line) of the file at `path`; as
// ReadLedgerFile otherwise.
bool ReadResultsFile(const std::string& path, const LedgerRecordFn& onRow, int& unreadable,
                     std::string& error);

// The runs of the results file at `path` that began, never ended and that no
// station run has reported yet, in the order they began; none when it cannot
// be read.
std::vector<ResultRow> ReadUnreportedRuns(const std::string& path);
