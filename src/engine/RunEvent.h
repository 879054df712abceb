#pragma once
// A phone's run as values: what the downloader and its owner report while a
// phone is written, for front ends that decide by outcome instead of by text
// (the command line's exit status, its JSON lines, a multi-phone station).
//
// A run of a downloader opens with the first of: a link opening for an arrival
// (the USB download interface, or the COM port the run waits for) or the
// operator's start. It closes with exactly one End event, whatever ended it.
// Phase, progress and log events are reported only while a run is open; the
// owner adds arrival and removal events from the device bus.
#include <cstdint>
#include <string>
#include <string_view>

enum class RunEventKind {
    Arrival,   // a device came for a slot (owner)
    Start,     // the operator's start reached the slot's downloader
    Phase,     // a phase began
    Progress,  // the percentage of the running phase changed
    Log,       // a piece of the downloader's log, as the log window gets it
    End,       // the run ended; exactly one per run
    Removal,   // a device of a slot went away (owner)
};

// The phases of a run: 1 EBOOT, 2 OS image, 3 modem (PHONE image).
enum class RunPhase { None = 0, Eboot = 1, OsImage = 2, Modem = 3 };

enum class RunOutcome { Completed, Failed, TimedOut, Interrupted };

// Why a run ended. The outcome follows from it (OutcomeOf).
enum class EndCause {
    None,                 // completed
    NoHelloAnswer,        // the boot loader sent no status when its interface was opened
    WrongHello,           // its first status was not the hello
    DeviceNotFound,       // no download interface could be opened
    WriteTimeout,         // a packet was not taken whole within the stall bound
    AckTimeout,           // a status or acknowledgement did not come within its bound
    RequestTimeout,       // the boot loader's next OS data request did not come
    HandOverRefused,      // the boot loader answered the next-image request with another status
    JumpNotAcknowledged,  // the modem never acknowledged a jump
    BlockRefused,         // the modem refused a block (or it was written only in part)
    EraseRefused,         // the modem refused an erase (as a bad frame: the area was skipped)
    RepliesOutOfStep,     // the modem sent a reply that no frame was owed: replies and frames
                          // no longer pair
    ImageRefused,         // the image cannot be sent (no bytes behind it, too small)
    PortOpenFailed,       // the COM port the run waited for could not be opened
    PortNeverCame,        // the COM port did not come within the owner's bound after the hand-over
    Removed,              // the phone's link went away during the run
    Stopped,              // the downloader was reset or destroyed while the run was open
    TimeBound,            // the front end's time bound passed first (front ends only)
};

// What arrived or went (arrival and removal events).
enum class RunDevice { None, Interface, Port };

struct RunEvent {
    RunEventKind kind = RunEventKind::Log;
    // The phone: its slot, and the USB port path of its socket when the bus
    // gives one ("" when not known; the owner fills it in).
    int slot = -1;
    std::string usbPath;
    // The phone's number for the life of a multi-phone station (1, 2, ... in
    // the order the phones arrived); 0 when the owner numbers no phones.
    int phone = 0;
    std::uint64_t ms = 0;             // the owner's clock (IClock::NowMs) when it happened
    RunPhase phase = RunPhase::None;  // Phase, Progress; End: the phase that was running
    int percent = 0;                  // Progress
    RunOutcome outcome = RunOutcome::Completed;  // End
    EndCause cause = EndCause::None;             // End
    // Log: the piece as logged (line ends included). End: the text shown for the
    // ending (the progress caption or log line, without its line end; may be "").
    std::string text;
    RunDevice device = RunDevice::None;  // Arrival, Removal
    int comPort = 0;                     // Arrival, Removal of a port: its number
};

// Completed for None, Interrupted for Stopped, TimedOut for the waits that
// ran out, Failed for the rest.
RunOutcome OutcomeOf(EndCause cause);

// Names for machines (lower case, '_' between words): "arrival", "timed_out",
// "block_refused", "interface"; phase names "EBOOT", "PDA", "PHONE" ("" for None).
std::string_view KindName(RunEventKind kind);
std::string_view OutcomeName(RunOutcome outcome);
std::string_view CauseName(EndCause cause);
std::string_view DeviceName(RunDevice device);
std::string_view PhaseName(RunPhase phase);
// Words for people: "timed out", "block refused".
std::string OutcomeWords(RunOutcome outcome);
std::string CauseWords(EndCause cause);

// Builders of the events an owner reports (the engine makes the others).
RunEvent MakeArrival(int slot, RunDevice device, int comPort, std::uint64_t ms);
RunEvent MakeRemoval(int slot, RunDevice device, int comPort, std::uint64_t ms);
RunEvent MakeEnd(int slot, RunPhase phase, EndCause cause, std::string text, std::uint64_t ms);
