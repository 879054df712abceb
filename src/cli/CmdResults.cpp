// orvane-cli results: reads the results file of `orvane-cli station --results`
// and prints its totals (phones completed, failed by cause, per bench label,
// per image set), or its rows as CSV, for a line's reports.
#include <cerrno>
#include <cstring>
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "ledger/ResultRows.h"
#include "ledger/ResultsReader.h"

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
    const bool csv = args.Has("--csv");
    // The header goes out with the first row (or at the end): a file that
    // cannot be opened prints none.
    bool headerShown = false;
    ResultTotals totals;
    int unreadable = 0;
    const bool read = ReadResultsFile(
        path,
        [&](const ResultRow& row) {
            if (!since.empty() && row.end < since) return;
            if (csv) {
                if (!headerShown) io.out << CsvHeader();
                headerShown = true;
                io.out << CsvLine(row);
            } else {
                totals.Add(row);
            }
        },
        unreadable, error);
    if (!read) {
        io.err << "results: " << path << ": " << error << "\n";
        return CLI_FAILED;
    }
    if (csv && !headerShown) io.out << CsvHeader();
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
