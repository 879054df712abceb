#include "cli/StationRecords.h"

#include <cerrno>
#include <cstring>
#include <ostream>

const std::set<std::string> CStationRecords::kOptions = {"--results", "--logs", "--ports"};

const char CStationRecords::kHelp[] =
    "  --results FILE   append one JSON line per phone to FILE as it ends, synced\n"
    "                   to the disk (see the README; `orvane-cli results` sums them)\n"
    "  --logs DIR       each phone's log in a file of its own in DIR\n"
    "  --ports FILE     bench labels of the USB sockets: its [ports] section,\n"
    "                   one socket a line (1-1.2 = A1)\n";

CStationRecords::CStationRecords(std::uint64_t startMs,
                                 std::chrono::system_clock::time_point startTime)
    : m_ledger(m_labels, startMs, startTime) {}

int CStationRecords::ReadLabels(const CliArgs& args, CliIo& io) {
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
