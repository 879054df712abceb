#pragma once
// The options of `orvane-cli station` for what a line keeps besides its
// output: the bench labels of --ports, and the station's ledger (the results
// file of --results and the run logs of --logs). The command hands it every run
// event before showing it; a record that cannot be written is said once.
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliArgs.h"
#include "ledger/BenchLabels.h"
#include "ledger/FleetForwarder.h"
#include "ledger/ResultRows.h"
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
    // A record that cannot be written is said once on `io.err`; the phones go on.
    void Note(const RunEvent& event, const std::vector<StationPhone>& phones, CliIo& io);

    // A phone about to be written: its begin record (see CStationLedger). A
    // record that cannot be written is said once on `io.err`.
    void Begin(const StationPhone& phone, CliIo& io);

    // The runs of earlier station runs in the results file that began and
    // never ended, and that no station run has reported yet (read by Open).
    const std::vector<ResultRow>& Unfinished() const { return m_unfinished; }
    // Records that they have been reported (at `ms`, the events' clock).
    void NoteUnfinishedReported(std::uint64_t ms, CliIo& io);

    // The fleet of --fleet: what is to be said of it since the last call, and
    // the records the database has not acknowledged (none without --fleet).
    std::vector<std::string> TakeFleetNews();
    bool Fleet() const { return m_fleet != nullptr; }
    std::uint64_t FleetUnsent() const;
    // Sends what is left within `boundMs`, then stops forwarding.
    void FinishFleet(int boundMs);

    const CBenchLabels& Labels() const { return m_labels; }
    const CRunIdentity& Identity() const { return m_ledger.Identity(); }

private:
    CBenchLabels m_labels;
    CStationLedger m_ledger;
    std::string m_resultsPath;
    bool m_resultsFailed = false;  // said once
    bool m_logsFailed = false;     // said once
    std::vector<ResultRow> m_unfinished;
    std::string m_fleetUrl;
    std::unique_ptr<CFleetForwarder> m_fleet;

    void SayResultsFailure(int error, CliIo& io);
};
