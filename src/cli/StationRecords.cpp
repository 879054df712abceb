#include "cli/StationRecords.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "ledger/ResultsReader.h"

const std::set<std::string> CStationRecords::kOptions = {"--results", "--logs", "--ports",
                                                          "--station-id", "--fleet"};

const char CStationRecords::kHelp[] =
    "  --results FILE   append one JSON line per phone to FILE as it ends, synced\n"
    "                   to the disk (see the README; `orvane-cli results` sums them)\n"
    "  --logs DIR       each phone's log in a file of its own in DIR\n"
    "  --ports FILE     bench labels of the USB sockets: its [ports] section,\n"
    "                   one socket a line (1-1.2 = A1)\n"
    "  --station-id ID  the station's id on every record and JSON line (1 to 64\n"
    "                   printable characters, no blank or '/'; default the host name)\n"
    "  --fleet URL      forward every record of --results to a PostgreSQL database\n"
    "                   (postgresql://host[:port]/database; credentials from the URL,\n"
    "                   PGPASSFILE or the service file); the results file is kept\n"
    "                   as the outbox, no phone waits for the database\n";

CStationRecords::CStationRecords(std::uint64_t startMs,
                                 std::chrono::system_clock::time_point startTime)
    : m_ledger(m_labels, startMs, startTime) {}

int CStationRecords::ReadLabels(const CliArgs& args, CliIo& io) {
    if (args.Has("--station-id")) {
        if (const std::string wrong = CStationFleet::StationIdError(args.Value("--station-id"));
            !wrong.empty()) {
            io.err << "station: " << wrong << "\n";
            return CLI_USAGE;
        }
        m_ledger.Identity().SetStationId(args.Value("--station-id"));
    }
    if (args.Has("--fleet")) {
        // Said without the URL, which may hold a password.
        if (const std::string wrong = CStationFleet::UrlError(args.Value("--fleet"));
            !wrong.empty()) {
            io.err << "station: " << wrong << "\n";
            return CLI_USAGE;
        }
        if (!args.Has("--results")) {
            io.err << "station: --fleet needs --results FILE: the results file is what is "
                      "forwarded, and keeps what the database has not taken\n";
            return CLI_USAGE;
        }
        m_fleetUrl = args.Value("--fleet");
    }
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
        if (!m_ledger.OpenResults(m_resultsPath, selection, inputs, error)) {
            io.err << "station: cannot write results to " << m_resultsPath << ": " << error << "\n";
            return CLI_FAILED;
        }
        m_unfinished = ReadUnreportedRuns(m_resultsPath);
        if (!m_fleetUrl.empty()) m_fleet.Start(m_fleetUrl, m_resultsPath);
    }
    if (const long long room = m_ledger.ResultsFreeBytes(); room >= 0 && room < LOW_ROOM_BYTES) {
        io.err << "station: warning: the disk of " << m_resultsPath << " has no room ("
               << room / 1024 << " kB free): the phones' results lines may not be written\n";
    }
    if (args.Has("--logs") && !m_ledger.OpenLogs(args.Value("--logs"), error)) {
        io.err << "station: cannot keep logs in " << args.Value("--logs") << ": " << error << "\n";
        return CLI_FAILED;
    }
    return CLI_OK;
}

void CStationRecords::Note(const RunEvent& event, const std::vector<StationPhone>& phones,
                           CliIo& io) {
    const LedgerWriteFailures failed = m_ledger.Note(event, phones);
    if (failed.results) {
        m_unrecorded.push_back(event.phone);
        const std::string label = m_labels.LabelOf(event.usbPath);
        io.err << "station: phone " << event.phone
               << (label.empty() ? std::string() : " (" + label + ")")
               << " has no line in the results file " << m_resultsPath << ": "
               << std::strerror(failed.results) << "\n";
    }
    if (event.kind == RunEventKind::End) m_fleet.Poke();
    if (failed.logs && !m_logsFailed) {
        m_logsFailed = true;
        io.err << "station: cannot write a phone's log: " << std::strerror(failed.logs) << "\n";
    }
}

std::string CStationRecords::UnrecordedText() const {
    if (m_unrecorded.empty()) return {};
    std::string text = "the results file " + m_resultsPath + " lacks phone" +
                       (m_unrecorded.size() == 1 ? " " : "s ");
    for (std::size_t i = 0; i < m_unrecorded.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(m_unrecorded[i]);
    }
    return text;
}

std::string CStationRecords::WhatResultsHold(int ended) const {
    if (m_resultsPath.empty()) {
        return "no results file was kept (--results): what was not delivered is lost";
    }
    const int held = ended - static_cast<int>(m_unrecorded.size());
    std::string text = "the results file " + m_resultsPath + " holds the line of " +
                       std::to_string(held) + " of the " + std::to_string(ended) +
                       (ended == 1 ? " phone" : " phones") + " that ended";
    const std::string lacking = UnrecordedText();
    return lacking.empty() ? text : text + "; " + lacking;
}

void CStationRecords::SayResultsFailure(int error, CliIo& io) {
    if (error == 0 || m_resultsFailed) return;
    m_resultsFailed = true;
    io.err << "station: cannot write results to " << m_resultsPath << ": " << std::strerror(error)
           << "\n";
}

void CStationRecords::Begin(const StationPhone& phone, CliIo& io) {
    SayResultsFailure(m_ledger.Begin(phone), io);
    m_fleet.Poke();
}

void CStationRecords::NoteUnfinishedReported(std::uint64_t ms, CliIo& io) {
    for (const ResultRow& run : m_unfinished) {
        SayResultsFailure(m_ledger.NoteUnfinished(run.runId, ms), io);
    }
    if (!m_unfinished.empty()) m_fleet.Poke();
}
