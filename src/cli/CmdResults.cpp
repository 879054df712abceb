// orvane-cli results: reads the results file of `orvane-cli station --results`
// and prints its totals (phones completed, failed by cause, per bench label,
// per image set), or its rows as CSV, for a line's reports.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "image/FileIo.h"
#include "ledger/ResultRows.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli results FILE [--since T] [--csv]\n"
    "\n"
    "Reads a results file of `orvane-cli station --results FILE` and prints its\n"
    "totals: phones, completed, failed by cause, per bench label, per image set.\n"
    "  --since T   only the phones that ended at T or later (UTC: 2026-12-15,\n"
    "              2026-12-15T08:00 or 2026-12-15T08:00:30)\n"
    "  --csv       the phones' rows as CSV instead, one per phone, with a header\n"
    "Lines that are not results (a line cut short by a crash) are skipped and\n"
    "counted on stderr. Exit status 0, 1 when the file cannot be read, 2 for a\n"
    "wrong command line.\n";

// A results line is well under this; a longer one is no results line, and is
// skipped without being held whole.
constexpr std::size_t kMaxLine = 1 << 16;
constexpr std::size_t kReadPiece = 1 << 16;

// Reads `fd` line by line; `onLine` gets each line of at most kMaxLine bytes,
// `onLong` is told of each longer one. False on a read error.
template <typename OnLine, typename OnLong>
bool ForEachLine(int fd, OnLine onLine, OnLong onLong) {
    std::string line;
    bool overlong = false;
    char piece[kReadPiece];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (piece[i] == '\n') {
                if (overlong) {
                    onLong();
                } else {
                    onLine(line);
                }
                line.clear();
                overlong = false;
            } else if (!overlong) {
                line += piece[i];
                if (line.size() > kMaxLine) {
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

int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--since"}, {"--csv"});
    std::string error;
    if (!args.Parse(argv, error)) {
        io.err << "results: " << error << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    if (args.Positional().size() != 1) {
        io.err << "results: wants one results file\n" << kHelp;
        return CLI_USAGE;
    }
    std::string since;
    if (args.Has("--since") && !ParseSince(args.Value("--since"), since)) {
        io.err << "results: --since wants a UTC time such as 2026-12-15 or 2026-12-15T08:00\n";
        return CLI_USAGE;
    }
    const std::string& path = args.Positional().front();
    CFd fd = OpenRegularForRead(path);
    if (!fd.IsOpen()) {
        io.err << "results: " << path << ": "
               << (errno == EINVAL ? "not a regular file" : std::strerror(errno)) << "\n";
        return CLI_FAILED;
    }

    const bool csv = args.Has("--csv");
    if (csv) io.out << CsvHeader();
    ResultTotals totals;
    int unreadable = 0;
    const bool read = ForEachLine(
        fd.Get(),
        [&](const std::string& line) {
            if (line.empty() || line == "\r") return;
            ResultRow row;
            if (!ParseResultRow(line, row)) {
                ++unreadable;
                return;
            }
            if (!since.empty() && row.end < since) return;
            if (csv) {
                io.out << CsvLine(row);
            } else {
                totals.Add(row);
            }
        },
        [&] { ++unreadable; });
    if (!read) {
        io.err << "results: " << path << ": " << std::strerror(errno) << "\n";
        return CLI_FAILED;
    }
    if (!csv) io.out << TotalsText(totals);
    io.out << std::flush;
    if (unreadable > 0) {
        io.err << "results: " << unreadable << (unreadable == 1 ? " line" : " lines") << " of "
               << path << " skipped: not a results line\n";
    }
    return CLI_OK;
}

}  // namespace

extern const CliCommand kCmdResults = {"results", "totals and CSV rows of a station's results file",
                                       &Run};
