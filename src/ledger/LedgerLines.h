#pragma once
// Reading a results file back line by line, and the runs in it that began and
// never ended: a station killed or without power while it wrote them.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ledger/ResultRows.h"

// A ledger line is well under this; a longer one is no ledger line, and is
// skipped without being held whole.
constexpr std::size_t MAX_LEDGER_LINE = 1 << 16;

// Reads `fd` to its end line by line: `onLine` gets each line of at most
// MAX_LEDGER_LINE bytes (without its line end; a last line without one too),
// `onLong` is told of each longer one. False on a read error (errno set).
bool ForEachLedgerLine(int fd, const std::function<void(const std::string&)>& onLine,
                       const std::function<void()>& onLong);

// The runs whose begin has no end: their phones' state is unknown.
class CUnfinishedRuns {
public:
    // A ledger record, in the order of the file.
    void Add(const ResultRow& row);
    // The unfinished runs, in the order they began.
    std::vector<ResultRow> Unfinished() const;
    // Those of them that no later station run has reported yet.
    std::vector<ResultRow> Unreported() const;

private:
    struct Run {
        std::uint64_t order = 0;
        ResultRow begin;
        bool reported = false;
    };
    std::vector<ResultRow> Collect(bool unreportedOnly) const;

    std::map<std::string, Run> m_open;  // run id -> its begin, until its end
    std::uint64_t m_next = 0;
};

// The words said of an unfinished run, for people.
constexpr char UNFINISHED_WORDS[] = "this phone's state is unknown; write it again";

// The line a station says of an unfinished run at its start: "unfinished: A2
// phone 3 of 2027-01-04T10:00:00.000Z (run 0f8e…): this phone's state is
// unknown; write it again" ("-" for a socket without a label).
std::string UnfinishedLine(const ResultRow& run);
