// orvane-cli results: reads the results file of `orvane-cli station --results`
// and prints its totals (phones completed, failed by cause, per bench label,
// per image set) and the runs that began and never ended, or its rows as CSV,
// for a line's reports.
#include <cerrno>
#include <cstring>
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "ledger/LedgerLines.h"
#include "ledger/PostgresFleet.h"
#include "ledger/ResultRows.h"
#include "ledger/ResultsReader.h"
#include "ledger/RunIdentity.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli results FILE [--since T] [--until T] [--station S] [--csv]\n"
    "       orvane-cli results --fleet URL [--since T] [--until T] [--station S] [--csv]\n"
    "\n"
    "Reads a results file of `orvane-cli station --results FILE` and prints its\n"
    "totals: phones, completed, failed by cause, per bench label, per image set,\n"
    "and the runs that began and never ended (unfinished: the station was killed\n"
    "or lost power while it wrote them; their phones are to be written again).\n"
    "  --since T   only the phones that ended at T or later (UTC: 2026-12-15,\n"
    "              2026-12-15T08:00 or 2026-12-15T08:00:30)\n"
    "  --until T   only the phones that ended before T\n"
    "  --fleet URL the records of every station in the fleet's PostgreSQL database\n"
    "              (postgresql://host[:port]/database) instead of a file\n"
    "  --station S only the phones of station S\n"
    "  --csv       the phones' rows as CSV instead, one per phone, with a header\n"
    "Lines that are not results (a line cut short by a crash) are skipped and\n"
    "counted on stderr. Exit status 0, 1 when the file cannot be read, 2 for a\n"
    "wrong command line.\n";

// "unfinished  2" and a line per run: its socket, phone, run id and begin.
std::string UnfinishedText(const std::vector<ResultRow>& runs) {
    std::string text = "unfinished " + std::to_string(runs.size()) + "\n";
    for (const ResultRow& r : runs) {
        text += "  " + (r.label.empty() ? std::string("-") : r.label) + "  phone " +
                std::to_string(r.phone) + "  run " + r.runId + "  " +
                (r.station.empty() ? std::string() : "station " + r.station + "  ") + "began " +
                r.start + ": " + UNFINISHED_WORDS + "\n";
    }
    return text;
}

int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--since", "--until", "--fleet", "--station"}, {"--csv"});
    std::string error;
    if (!args.Parse(argv, error)) {
        io.err << "results: " << error << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    const bool fleet = args.Has("--fleet");
    if (args.Positional().size() != (fleet ? 0u : 1u)) {
        io.err << "results: wants one results file, or --fleet URL\n" << kHelp;
        return CLI_USAGE;
    }
    std::string since, until;
    for (auto [option, iso] : {std::pair{"--since", &since}, std::pair{"--until", &until}}) {
        if (args.Has(option) && !ParseSince(args.Value(option), *iso)) {
            io.err << "results: " << option
                   << " wants a UTC time such as 2026-12-15 or 2026-12-15T08:00\n";
            return CLI_USAGE;
        }
    }
    if (fleet && !IsFleetUrl(args.Value("--fleet"))) {
        // Said without the URL, which may hold a password.
        io.err << "results: --fleet wants a PostgreSQL URL "
                  "(postgresql://[user@]host[:port]/database[?options])\n";
        return CLI_USAGE;
    }
    const std::string station = args.Has("--station") ? args.Value("--station") : "";
    if (args.Has("--station") && !IsStationId(station)) {
        io.err << "results: --station wants a station id\n";
        return CLI_USAGE;
    }

    const bool csv = args.Has("--csv");
    // The header goes out with the first row (or at the end): a file that
    // cannot be opened prints none.
    bool headerShown = false;
    ResultTotals totals;
    int unreadable = 0;
    CUnfinishedRuns unfinished;
    auto csvRow = [&](const ResultRow& row) {
        if (!headerShown) io.out << CsvHeader();
        headerShown = true;
        io.out << CsvLine(row);
    };
    auto onRecord = [&](const ResultRow& row) {
        if (!station.empty() && row.station != station) return;
        unfinished.Add(row);
        if (row.record != LedgerRecord::End) return;
        if (!since.empty() && row.end < since) return;
        if (!until.empty() && row.end >= until) return;
        if (csv) {
            csvRow(row);
        } else {
            totals.Add(row);
        }
    };
    const std::string source = fleet ? std::string("the fleet's database") : args.Positional()[0];
    const bool read =
        fleet ? ReadFleetRecords(
                    args.Value("--fleet"), since, until, station,
                    [&](const std::string& line) { ReadLedgerLine(line, onRecord, unreadable); },
                    error)
              : ReadLedgerFile(source, onRecord, unreadable, error);
    if (!read) {
        io.err << "results: " << source << ": " << error << "\n";
        return CLI_FAILED;
    }

    std::vector<ResultRow> open;
    for (ResultRow& r : unfinished.Unfinished()) {
        if ((since.empty() || r.start >= since) && (until.empty() || r.start < until)) {
            open.push_back(std::move(r));
        }
    }
    if (csv) {
        for (ResultRow& r : open) {
            r.outcome = "unfinished";
            r.cause = "unknown";
            r.text = UNFINISHED_WORDS;
            csvRow(r);
        }
        if (!headerShown) io.out << CsvHeader();
    } else {
        io.out << TotalsText(totals);
        if (!open.empty()) io.out << UnfinishedText(open);
    }
    io.out << std::flush;
    if (unreadable > 0) {
        io.err << "results: " << unreadable << (unreadable == 1 ? " line" : " lines") << " of "
               << source << " skipped: not a results line\n";
    }
    return CLI_OK;
}

}  // namespace

extern const CliCommand kCmdResults = {"results", "totals and CSV rows of a station's results file",
                                       &Run};
