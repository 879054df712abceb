#include "ledger/StationLedger.h"

#include <cerrno>

#include "station/PhoneSelection.h"

CStationLedger::CStationLedger(const CBenchLabels& labels, std::uint64_t startMs,
                               std::chrono::system_clock::time_point startTime)
    : m_labels(labels), m_startMs(startMs), m_startTime(startTime) {}

bool CStationLedger::OpenResults(const std::string& path, const PhoneSelection& selection,
                                 const std::vector<std::string>& inputs, std::string& error) {
    const ResultOptions options{selection.efsClear, selection.bootUpdate, selection.nandCmd,
                                selection.nandMask, selection.variant == Variant::Upgrader};
    auto results = std::make_unique<CResultsFile>(DigestImages(selection), options, m_labels,
                                                  m_startMs, m_startTime);
    results->SetIdentity(&m_identity);
    if (!results->Open(path, inputs, error)) return false;
    m_results = std::move(results);
    return true;
}

bool CStationLedger::OpenLogs(const std::string& dir, std::string& error) {
    auto logs = std::make_unique<CPhoneLogs>(m_labels, m_startMs, m_startTime);
    logs->SetIdentity(&m_identity);
    if (!logs->Open(dir, error)) return false;
    m_logs = std::move(logs);
    return true;
}

LedgerWriteFailures CStationLedger::Note(const RunEvent& event,
                                         const std::vector<StationPhone>& phones) {
    LedgerWriteFailures failed;
    m_identity.Assign(event.phone);
    if (m_results && !m_results->Note(event, phones)) failed.results = errno;
    if (m_logs && !m_logs->Note(event, phones)) failed.logs = errno;
    return failed;
}

int CStationLedger::Begin(const StationPhone& phone) {
    m_identity.Assign(phone.number);
    return m_results && !m_results->Begin(phone) ? errno : 0;
}

int CStationLedger::NoteUnfinished(const std::string& runId, std::uint64_t ms) {
    return m_results && !m_results->NoteUnfinished(runId, ms) ? errno : 0;
}
