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
#include "ledger/StationLedger.h"

struct PhoneSelection;

class CStationRecords {
public:
    // Its options (each takes a value) and their lines of the command's help.
    static const std::set<std::string> kOptions;
    static const char kHelp[];

    CStationRecords(std::uint64_t startMs, std::chrono::system_clock::time_point startTime);

    // Reads the labels of --ports; CLI_OK, or CLI_USAGE after saying why.
    int ReadLabels(const CliArgs& args, CliIo& io);
    // Opens the results file and the logs directory, once the images are chosen
    // (`inputs`: the files given on the command line, which the results file
    // must not be); CLI_OK, or CLI_FAILED after saying why.
    int Open(const CliArgs& args, const PhoneSelection& selection,
             const std::vector<std::string>& inputs, CliIo& io);

    // A run event of the station, in order (`phones`: the station's records).
    // A record that cannot be written is said once on `io.err`; the phones go on.
    void Note(const RunEvent& event, const std::vector<StationPhone>& phones, CliIo& io);

    const CBenchLabels& Labels() const { return m_labels; }

private:
    CBenchLabels m_labels;
    CStationLedger m_ledger;
    std::string m_resultsPath;
    bool m_resultsFailed = false;  // said once
    bool m_logsFailed = false;     // said once
};
