#pragma once
// What a station keeps of every phone besides what it shows: the results file
// (one synced line per phone) and each phone's log in a file of its own. Both
// front ends of a station (the terminal's `station` command and the station
// window) hand it every run event before showing it, so that a phone whose end
// was shown has its results line on the disk.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/RunEvent.h"
#include "ledger/BenchLabels.h"
#include "ledger/PhoneLogs.h"
#include "ledger/ResultsFile.h"
#include "ledger/RunIdentity.h"
#include "station/StationPhone.h"

struct PhoneSelection;

// Which records of a run event could not be written: the errno of each
// failure, 0 for a record written (or not kept).
struct LedgerWriteFailures {
    int results = 0;
    int logs = 0;
};

class CStationLedger {
public:
    // `labels` outlives the ledger; `startMs`: the events' clock when the
    // station started; `startTime`: the wall-clock time then.
    CStationLedger(const CBenchLabels& labels, std::uint64_t startMs,
                   std::chrono::system_clock::time_point startTime);

    // Opens the results file for the phones written with `selection`
    // (`inputs`: the station's input files, which it must not be); false with
    // `error` saying why.
    bool OpenResults(const std::string& path, const PhoneSelection& selection,
                     const std::vector<std::string>& inputs, std::string& error);
    // Opens (creates) the folder of the phones' logs; false with `error`.
    bool OpenLogs(const std::string& dir, std::string& error);

    // Bytes the results file's disk still takes; -1 when not known or no
    // results file is kept.
    long long ResultsFreeBytes() const { return m_results ? m_results->FreeBytes() : -1; }

    // A run event of the station, in order (`phones`: the station's records).
    LedgerWriteFailures Note(const RunEvent& event, const std::vector<StationPhone>& phones);

    // A phone about to be written: its run gets its id and its begin record,
    // synced before the phone's first byte. The errno of a failure, else 0.
    int Begin(const StationPhone& phone);
    // Records that the unfinished run `runId` of an earlier station run was
    // reported. The errno of a failure, else 0.
    int NoteUnfinished(const std::string& runId, std::uint64_t ms);

    // The station's id and its phones' run ids.
    CRunIdentity& Identity() { return m_identity; }
    const CRunIdentity& Identity() const { return m_identity; }

private:
    const CBenchLabels& m_labels;
    std::uint64_t m_startMs;
    std::chrono::system_clock::time_point m_startTime;
    CRunIdentity m_identity;
    std::unique_ptr<CResultsFile> m_results;
    std::unique_ptr<CPhoneLogs> m_logs;
};
