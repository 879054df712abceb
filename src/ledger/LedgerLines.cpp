#include "ledger/LedgerLines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t kReadPiece = 1 << 16;

}  // namespace

bool ForEachLedgerLine(int fd, const std::function<void(const std::string&)>& onLine,
                       const std::function<void()>& onLong) {
    std::string line;
    bool overlong = false;
    std::vector<char> piece(kReadPiece);
    for (;;) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = piece[static_cast<std::size_t>(i)];
            if (c == '\n') {
                if (overlong) {
                    onLong();
                } else {
                    onLine(line);
                }
                line.clear();
                overlong = false;
            } else if (!overlong) {
                line += c;
                if (line.size() > MAX_LEDGER_LINE) {
                    overlong = true;
                    line.clear();
                }
            }
        }
    }
    if (overlong) {
        onLong();
    } else if (!line.empty()) {
        onLine(line);
    }
    return true;
}

void CUnfinishedRuns::Add(const ResultRow& row) {
    if (row.runId.empty()) return;  // an older station's end line: no begin
    switch (row.record) {
        case LedgerRecord::Begin:
            m_open[row.runId] = Run{m_next++, row, false};
            break;
        case LedgerRecord::End:
            m_open.erase(row.runId);
            break;
        case LedgerRecord::Unfinished: {
            const auto it = m_open.find(row.runId);
            if (it != m_open.end()) it->second.reported = true;
            break;
        }
    }
}

std::vector<ResultRow> CUnfinishedRuns::Collect(bool unreportedOnly) const {
    std::vector<const Run*> runs;
    for (const auto& [id, run] : m_open) {
        if (!unreportedOnly || !run.reported) runs.push_back(&run);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run* a, const Run* b) { return a->order < b->order; });
    std::vector<ResultRow> rows;
    for (const Run* run : runs) rows.push_back(run->begin);
    return rows;
}

std::vector<ResultRow> CUnfinishedRuns::Unfinished() const { return Collect(false); }

std::vector<ResultRow> CUnfinishedRuns::Unreported() const { return Collect(true); }

std::string UnfinishedLine(const ResultRow& run) {
    return "unfinished: " + (run.label.empty() ? std::string("-") : run.label) + "  phone " +
           std::to_string(run.phone) + " of " + run.start + " (run " + run.runId +
           "): " + UNFINISHED_WORDS;
}
