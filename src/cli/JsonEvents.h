#pragma once
// Run events as JSON lines, for `orvane-cli flash --json` and any other command
// that follows phones: one object per line, flushed as it is written. The
// schema is in docs/json-lines.md. Every line has "kind", "ms" (since the
// command started, by the clock the events were stamped with) and "time" (UTC,
// ISO 8601, to the millisecond); the events of a phone also "phone" (its
// number; null when the command numbers no phones), "slot", "usb_path" and
// "label" (its bench label, else its USB path; null when not known). Progress
// is coalesced: a phone's progress line is written only when its last one is
// at least 100 ms old; the value held back last is written, as of then, just
// before the phone's next line that is not progress or log (a hand-over, the
// next phase, the end).
#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunEvent.h"
#include "platform/JsonWriter.h"

class CBenchLabels;
class CRunIdentity;
struct ResultRow;

// A phone's run as the summary lists it.
struct PhoneResult {
    int phone = 0;  // its number (0: the command numbers no phones)
    int slot = -1;
    std::string usbPath;
    RunOutcome outcome = RunOutcome::Completed;
    EndCause cause = EndCause::None;
    std::string text;
    std::uint64_t startMs = 0;  // its first event (clock of the events)
    std::uint64_t endMs = 0;    // its end
    bool ended = false;
};

// The phones' runs, from their events: a phone begins at a slot with an
// arrival or a start while the slot has no phone, and ends with its end event.
class CPhoneResults {
public:
    void Note(const RunEvent& event);
    // Ends the runs that have not ended, for `cause` (the command gave up on them).
    void EndOpen(EndCause cause, std::uint64_t ms);
    const std::vector<PhoneResult>& Phones() const { return m_phones; }

private:
    std::vector<PhoneResult> m_phones;
    std::map<int, std::size_t> m_open;  // slot -> its phone in m_phones
};

// The last line: how the command ended, and each phone.
struct RunSummary {
    RunOutcome outcome = RunOutcome::Completed;
    EndCause cause = EndCause::None;
    std::string text;
    int exitStatus = 0;
    std::vector<PhoneResult> phones;
    // The phones whose results line could not be written (station).
    std::vector<int> unrecorded;
    // The lines a slow reader cost (station): progress and log lines dropped.
    struct Dropped {
        std::size_t progress = 0;
        std::size_t log = 0;
    };
    std::optional<Dropped> dropped;
};

class CJsonEventWriter {
public:
    // A phone's progress lines are at least this far apart: at most 10 a second.
    static constexpr std::uint64_t PROGRESS_INTERVAL_MS = 100;

    // `startMs`: the events' clock (IClock::NowMs) when the command started;
    // `startTime`: the wall-clock time then.
    CJsonEventWriter(std::ostream& out, std::uint64_t startMs,
                     std::chrono::system_clock::time_point startTime);

    // Each phone's "label": the bench label of its socket (`labels` outlives
    // the writer); its USB path without labels.
    void SetLabels(const CBenchLabels* labels) { m_labels = labels; }

    // Every line's "station" and each phone's "run_id" (null while it has
    // none), from `identity` (outliving the writer); neither without it.
    void SetIdentity(const CRunIdentity* identity) { m_identity = identity; }

    void Write(const RunEvent& event);
    // A run of an earlier station run that began and never ended (its begin
    // record), at `nowMs`: an "unfinished" line.
    void WriteUnfinished(const ResultRow& begin, std::uint64_t nowMs);
    // The fleet store's backlog and what is said of it: a "fleet" line.
    void WriteFleet(std::uint64_t unsent, const std::string& text, std::uint64_t nowMs);
    // `nowMs`: the events' clock now.
    void WriteSummary(const RunSummary& summary, std::uint64_t nowMs);
    // A `socket` line: the socket at `usbPath` became suspect after
    // `inARow` failures in a row (`quarantined`: no more phones taken there).
    struct SocketState {
        std::string usbPath;
        int inARow = 0;
        int phoneFailures = 0;
        int socketFailures = 0;
        EndCause lastCause = EndCause::None;
        bool quarantined = false;
    };
    void WriteSocket(const SocketState& socket, std::uint64_t ms);

private:
    // "kind", "ms" and "time" of a line at `ms` (the events' clock).
    JsonObject Line(std::string_view kind, std::uint64_t ms) const;
    // The line of a run event.
    JsonObject EventLine(const RunEvent& e) const;
    void Emit(const JsonObject& line);

    std::ostream& m_out;
    std::uint64_t m_startMs;
    std::chrono::system_clock::time_point m_startTime;
    std::map<int, std::uint64_t> m_lastProgressMs;  // slot -> its last progress line
    std::map<int, RunEvent> m_heldProgress;         // slot -> a progress not written yet
    const CBenchLabels* m_labels = nullptr;
    const CRunIdentity* m_identity = nullptr;
};
