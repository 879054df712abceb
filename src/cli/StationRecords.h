#pragma once
// The options of `orvane-cli station` for what a line keeps besides its
// output: the bench labels of --ports, and the station's ledger (the results
// file of --results and the run logs of --logs). The command hands it every run
// event before showing it. Each phone whose results line cannot be written is
// named on stderr and kept for the summary; a log that cannot be written is
// said once.
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliArgs.h"
#include "ledger/BenchLabels.h"
#include "ledger/ResultRows.h"
#include "ledger/StationFleet.h"
#include "ledger/StationLedger.h"

struct PhoneSelection;

class CStationRecords {
public:
    // Its options (each takes a value) and their lines of the command's help.
    static const std::set<std::string> kOptions;
    static const char kHelp[];

    CStationRecords(std::uint64_t startMs, std::chrono::system_clock::time_point startTime);

    // Reads the labels of --ports and the station id of --station-id; CLI_OK,
    // or CLI_USAGE after saying why.
    int ReadLabels(const CliArgs& args, CliIo& io);
    // Opens the results file and the logs directory, once the images are chosen
    // (`inputs`: the files given on the command line, which the results file
    // must not be); CLI_OK, or CLI_FAILED after saying why.
    int Open(const CliArgs& args, const PhoneSelection& selection,
             const std::vector<std::string>& inputs, CliIo& io);

    // A run event of the station, in order (`phones`: the station's records).
    // A phone whose results line cannot be written is named on `io.err`; a log
    // that cannot be written is said once; the phones go on.
    void Note(const RunEvent& event, const std::vector<StationPhone>& phones, CliIo& io);

    // A phone about to be written: its begin record (see CStationLedger). A
    // begin record that cannot be written is said once on `io.err` (its phone
    // is still written; its end line is what the summary counts).
    void Begin(const StationPhone& phone, CliIo& io);

    // The runs of earlier station runs in the results file that began and
    // never ended, and that no station run has reported yet (read by Open).
    const std::vector<ResultRow>& Unfinished() const { return m_unfinished; }
    // Records that they have been reported (at `ms`, the events' clock).
    void NoteUnfinishedReported(std::uint64_t ms, CliIo& io);

    // The forwarding of --fleet (not active without it).
    CStationFleet& Fleet() { return m_fleet; }

    const CBenchLabels& Labels() const { return m_labels; }
    const CRunIdentity& Identity() const { return m_ledger.Identity(); }
    const std::string& ResultsPath() const { return m_resultsPath; }
    // The phones whose results line could not be written, in the order they ended.
    const std::vector<int>& Unrecorded() const { return m_unrecorded; }
    // What the results file holds of the `ended` phones, for a reader that
    // missed lines: "the results file r.jsonl holds the line of each of the
    // 20 phones that ended", or that no results file was kept.
    std::string WhatResultsHold(int ended) const;
    // "the results file r.jsonl lacks phones 3, 7", or "" when none is lacking.
    std::string UnrecordedText() const;

    // A disk with less room than this at the start is warned of: a few dozen
    // results lines (some 600 bytes each) and the phones' logs.
    static constexpr long long LOW_ROOM_BYTES = 64 * 1024;

private:
    CBenchLabels m_labels;
    CStationLedger m_ledger;
    std::string m_resultsPath;
    std::vector<int> m_unrecorded;
    bool m_resultsFailed = false;  // a begin or an unfinished note not written: said once
    bool m_logsFailed = false;     // said once
    std::vector<ResultRow> m_unfinished;
    std::string m_fleetUrl;
    CStationFleet m_fleet;

    void SayResultsFailure(int error, CliIo& io);
};
