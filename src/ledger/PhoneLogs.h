#pragma once
// The run logs of `orvane-cli station --logs DIR`: each phone's log text (what
// the window's log shows of its run, line ends as logged) in a file of its own
// in DIR, named after the phone's number, its bench label and the time it
// arrived, and its run id when runs have ids:
// "phone-12_A1_2026-12-15T08-30-00.250Z_0f8e4c2a-….log". A phone's file is made
// with its first piece of log and closed when its run ends.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/RunEvent.h"
#include "image/FileIo.h"
#include "station/StationPhone.h"

class CBenchLabels;
class CRunIdentity;

class CPhoneLogs {
public:
    CPhoneLogs(const CBenchLabels& labels, std::uint64_t startMs,
               std::chrono::system_clock::time_point startTime);

    // The run ids that end the files' names (`identity` outlives the logs).
    void SetIdentity(const CRunIdentity* identity) { m_identity = identity; }

    // Takes `dir` (made when missing); false with `error` saying why.
    bool Open(const std::string& dir, std::string& error);

    // A run event of the station, in order (`phones`: the station's records).
    // False when a log file could not be made or written (errno set); the
    // phone's later pieces are then dropped.
    bool Note(const RunEvent& event, const std::vector<StationPhone>& phones);

    // The name of a phone's log file (without the directory).
    std::string FileName(const StationPhone& phone) const;

private:
    struct Log {
        CFd fd;
        bool failed = false;
    };
    // Makes the phone's file under its name, or a numbered variant of it when
    // that is taken.
    CFd Create(const StationPhone& phone) const;

    const CBenchLabels& m_labels;
    std::uint64_t m_startMs;
    std::chrono::system_clock::time_point m_startTime;
    const CRunIdentity* m_identity = nullptr;
    std::string m_dir;
    std::map<int, Log> m_open;  // phone number -> its log, while its run lasts
};
