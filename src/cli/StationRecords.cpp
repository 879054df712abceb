/*
 * Carries out the station's --ports, --results and --logs options. ReadLabels fills the labels,
 * Open creates a writer for each record asked for, and Note then passes every event to the writers
 * that exist. Setup errors are returned as exit statuses, while a write error during the run is
 * only reported. Labels are looked up as lines are written, so ReadLabels belongs before the first
 * event.
 */
#include "cli/StationRecords.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "station/PhoneSelection.h"

const std::set<std::string> CStationRecords::kOptions = {"--results", "--logs", "--ports"};

const char CStationRecords::kHelp[] =
    "  --results FILE   append one JSON line per phone to FILE as it ends, synced\n"
    "                   to the disk (see the README; `orvane-cli results` sums them)\n"
    "  --logs DIR       each phone's log in a file of its own in DIR\n"
    "  --ports FILE     bench labels of the USB sockets: its [ports] section,\n"
    "                   one socket a line (1-1.2 = A1)\n";

CStationRecords::CStationRecords(std::uint64_t startMs,
                                 std::chrono::system_clock::time_point startTime)
    : m_startMs(startMs), m_startTime(startTime) {}

int CStationRecords::ReadLabels(const CliArgs& args, CliIo& io) {
    // Without the option the labels stay as constructed and the command goes on.
    if (!args.Has("--ports")) return CLI_OK;
    std::string error;
    if (!m_labels.Load(args.Value("--ports"), error)) {
        io.err << "station: --ports " << error << "\n";
        return CLI_USAGE;
    }
    return CLI_OK;
}

int CStationRecords::Open(const CliArgs& args, const PhoneSelection& selection,
                          const std::vector<std::string>& inputs, CliIo& io) {
    std::string error;
    if (args.Has("--results")) {
        m_resultsPath = args.Value("--results");
        // Filled by position, in the field order of ResultOptions. Swapping two of the flags would
        // still compile and record the wrong options.
        const ResultOptions options{selection.efsClear, selection.bootUpdate, selection.nandCmd,
                                    selection.nandMask, selection.variant == Variant::Upgrader};
        // The images are digested once here, and each phone's line repeats the result. The writer
        // keeps a reference to m_labels, which is declared before m_results and so is destroyed
        // after it.
        m_results = std::make_unique<CResultsFile>(DigestImages(selection), options, m_labels,
                                                   m_startMs, m_startTime);
        // A failure returns before the logs are opened.
        if (!m_results->Open(m_resultsPath, inputs, error)) {
            io.err << "station: cannot write results to " << m_resultsPath << ": " << error << "\n";
            return CLI_FAILED;
        }
    }
    if (args.Has("--logs")) {
        m_logs = std::make_unique<CPhoneLogs>(m_labels, m_startMs, m_startTime);
        if (!m_logs->Open(args.Value("--logs"), error)) {
            io.err << "station: cannot keep logs in " << args.Value("--logs") << ": " << error
                   << "\n";
            return CLI_FAILED;
        }
    }
    return CLI_OK;
}

void CStationRecords::Note(const RunEvent& event, const std::vector<StationPhone>& phones,
                           CliIo& io) {
    // The writer is called before the flag is tested, so later phones are still tried after a
    // failure; the flag only silences repeated messages.
    if (m_results && !m_results->Note(event, phones) && !m_resultsFailed) {
        m_resultsFailed = true;
        io.err << "station: cannot write results to " << m_resultsPath << ": "
               << std::strerror(errno) << "\n";
    }
    // Has a flag of its own: a failed results file neither stops the logs nor hides their first
    // error.
    if (m_logs && !m_logs->Note(event, phones) && !m_logsFailed) {
        m_logsFailed = true;
        io.err << "station: cannot write a phone's log: " << std::strerror(errno) << "\n";
    }
}
