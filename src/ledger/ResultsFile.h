#pragma once
// The results file of `orvane-cli station --results FILE`: one JSON line per
// phone, appended when the phone's run ends and synced to the disk before the
// station goes on, so that a crash or a power cut loses no phone that has
// ended. A line holds the phone's number, its socket (USB path and bench
// label), the images with their SHA-256 and sizes, the options, how and when
// its run ended. The keys are in README.md ("Results file").
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunEvent.h"
#include "image/FileIo.h"
#include "ledger/ImageDigests.h"
#include "ledger/LineAppender.h"
#include "platform/JsonWriter.h"
#include "station/StationPhone.h"

class CBenchLabels;
class CRunIdentity;

// The options every phone is written with, as a results line records them.
struct ResultOptions {
    bool efsClear = false;
    bool bootUpdate = false;
    bool nandCmd = false;
    unsigned nandMask = 0;
    bool upgrader = false;
};

class CResultsFile {
public:
    // `startMs`: the events' clock when the command started; `startTime`: the
    // wall-clock time then.
    CResultsFile(std::vector<ImageDigest> images, ResultOptions options, const CBenchLabels& labels,
                 std::uint64_t startMs, std::chrono::system_clock::time_point startTime);

    // Opens `path` for appending (created when missing); false with `error`
    // saying why. Only a regular file (or a new one) is taken, opening never
    // waits (a FIFO is refused), and none of `inputs` (the command's own input
    // files) is ever written. The file stays locked (flock) while it is open:
    // a second station is refused it.
    bool Open(const std::string& path, const std::vector<std::string>& inputs, std::string& error);

    // A run event of the station, in order: an end writes the phone's line
    // (`phones`: the station's records, the ended phone's already complete).
    // False when the line could not be written whole and synced (errno set):
    // the file then holds nothing of it.
    bool Note(const RunEvent& event, const std::vector<StationPhone>& phones);

    // Bytes the file's disk still takes from this user; -1 when not known.
    long long FreeBytes() const;

    // The line of an ended phone (without its line end).
    std::string Line(const StationPhone& phone, RunPhase phase) const;

    // The run ids and the station id the records carry (`identity` outlives
    // the file); without it the records have neither.
    void SetIdentity(const CRunIdentity* identity) { m_identity = identity; }
    // The begin record of a phone about to be written: its run, socket, the
    // images and options, the time; written whole and synced before the
    // phone's first byte. False when it could not be (errno set).
    bool Begin(const StationPhone& phone);
    std::string BeginLine(const StationPhone& phone) const;
    // The note that a run left unfinished by an earlier station run has been
    // reported (`runId`), so that the next start does not report it again.
    bool NoteUnfinished(const std::string& runId, std::uint64_t ms);

private:
    std::string Iso(std::uint64_t ms) const;
    std::string ImagesJson() const;
    std::string OptionsJson() const;
    // "phone", "usb_path", "label", "usb_serial" and "slot" of a record.
    void AddSocket(JsonObject& line, const StationPhone& phone) const;
    // "record", "run_id" and "station" of a record of phone `number`.
    void AddIdentity(JsonObject& line, const char* record, int number) const;

    std::vector<ImageDigest> m_images;
    ResultOptions m_options;
    const CBenchLabels& m_labels;
    std::uint64_t m_startMs;
    std::chrono::system_clock::time_point m_startTime;
    const CRunIdentity* m_identity = nullptr;
    CFd m_fd;
    CLineAppender m_appender;
};
