#pragma once
// Reads a results file (`orvane-cli station --results`, the station window's
// results.jsonl) line by line, as `orvane-cli results` and the window's
// "Results…" do: every results line as a row; lines that are not results (a
// line torn by a crash, one far too long to be a results line) are counted.
#include <functional>
#include <string>

#include "ledger/ResultRows.h"

// False with `error` when the file cannot be opened (or is no regular file) or read.
bool ReadResultsFile(const std::string& path, const std::function<void(const ResultRow&)>& onRow,
                     int& unreadable, std::string& error);
