#include "ledger/ResultsReader.h"

#include <cerrno>
#include <cstring>

#include "image/FileIo.h"
#include "ledger/LedgerLines.h"

void ReadLedgerLine(const std::string& line, const LedgerRecordFn& onRecord, int& unreadable) {
    if (line.empty() || line == "\r") return;
    ResultRow row;
    if (!ParseLedgerLine(line, row)) {
        ++unreadable;
        return;
    }
    onRecord(row);
}

bool ReadLedgerFile(const std::string& path, const LedgerRecordFn& onRecord, int& unreadable,
                    std::string& error) {
    CFd fd = OpenRegularForRead(path);
    if (!fd.IsOpen()) {
        error = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    const bool read = ForEachLedgerLine(
        fd.Get(), [&](const std::string& line) { ReadLedgerLine(line, onRecord, unreadable); },
        [&] { ++unreadable; });
    if (!read) error = std::strerror(errno);
    return read;
}

bool ReadResultsFile(const std::string& path, const LedgerRecordFn& onRow, int& unreadable,
                     std::string& error) {
    return ReadLedgerFile(
        path,
        [&](const ResultRow& row) {
            if (row.record == LedgerRecord::End) onRow(row);
        },
        unreadable, error);
}

std::vector<ResultRow> ReadUnreportedRuns(const std::string& path) {
    CUnfinishedRuns unfinished;
    int unreadable = 0;
    std::string error;
    if (!ReadLedgerFile(path, [&](const ResultRow& row) { unfinished.Add(row); }, unreadable,
                        error)) {
        return {};
    }
    return unfinished.Unreported();
}
