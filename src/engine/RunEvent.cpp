// Names, words and builders of the run events.
#include "engine/RunEvent.h"

#include <utility>

namespace {

// Both views point at string literals, so a CauseText can be copied and returned freely without
// its text going out of scope.
struct CauseText {
    std::string_view name;
    std::string_view words;
};

CauseText TextOf(EndCause cause) {
    switch (cause) {
        case EndCause::None:
            return {"none", "none"};
        case EndCause::NoHelloAnswer:
            return {"no_hello_answer", "no hello answer"};
        case EndCause::WrongHello:
            return {"wrong_hello", "wrong hello"};
        case EndCause::DeviceNotFound:
            return {"device_not_found", "device not found"};
        case EndCause::WriteTimeout:
            return {"write_timeout", "write time-out"};
        case EndCause::AckTimeout:
            return {"ack_timeout", "acknowledgement time-out"};
        case EndCause::RequestTimeout:
            return {"request_timeout", "request time-out"};
        case EndCause::HandOverRefused:
            return {"hand_over_refused", "hand-over refused"};
        case EndCause::JumpNotAcknowledged:
            return {"jump_not_acknowledged", "jump not acknowledged"};
        case EndCause::BlockRefused:
            return {"block_refused", "block refused"};
        case EndCause::EraseRefused:
            return {"erase_refused", "erase refused"};
        case EndCause::RepliesOutOfStep:
            return {"replies_out_of_step", "replies out of step"};
        case EndCause::ImageRefused:
            return {"image_refused", "image refused"};
        case EndCause::PortOpenFailed:
            return {"port_open_failed", "port open failed"};
        case EndCause::PortNeverCame:
            return {"port_never_came", "modem port never came"};
        case EndCause::Removed:
            return {"removed", "phone removed"};
        case EndCause::Stopped:
            return {"stopped", "stopped"};
        case EndCause::TimeBound:
            return {"time_bound", "time bound passed"};
    }
    return {"unknown", "unknown"};
}

// Common part of arrivals and removals, which differ only in kind. Phase, cause, outcome and text
// are left as RunEvent initialises them.
RunEvent DeviceEvent(RunEventKind kind, int slot, RunDevice device, int comPort, std::uint64_t ms) {
    RunEvent e;
    e.kind = kind;
    e.slot = slot;
    e.ms = ms;
    e.device = device;
    e.comPort = comPort;
    return e;
}

}  // namespace

// Sorts a cause into the outcome reported with it. Running out of time counts as TimedOut, while
// an answer that refuses counts as Failed: AckTimeout gives TimedOut, BlockRefused gives Failed.
RunOutcome OutcomeOf(EndCause cause) {
    switch (cause) {
        case EndCause::None:
            return RunOutcome::Completed;
        case EndCause::Stopped:
            return RunOutcome::Interrupted;
        case EndCause::NoHelloAnswer:
        case EndCause::WriteTimeout:
        case EndCause::AckTimeout:
        case EndCause::RequestTimeout:
        case EndCause::PortNeverCame:
        case EndCause::TimeBound:
            return RunOutcome::TimedOut;
        // Covers the remaining causes, such as Removed and PortOpenFailed. A cause added later
        // also lands here, so one that means a time-out must be listed above.
        default:
            return RunOutcome::Failed;
    }
}

std::string_view KindName(RunEventKind kind) {
    switch (kind) {
        case RunEventKind::Arrival:
            return "arrival";
        case RunEventKind::Start:
            return "start";
        case RunEventKind::Phase:
            return "phase";
        case RunEventKind::Progress:
            return "progress";
        case RunEventKind::Log:
            return "log";
        case RunEventKind::End:
            return "end";
        case RunEventKind::Removal:
            return "removal";
    }
    return "unknown";
}

// OutcomeWords builds its text from these names, so an underscore here becomes a space there.
std::string_view OutcomeName(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Completed:
            return "completed";
        case RunOutcome::Failed:
            return "failed";
        case RunOutcome::TimedOut:
            return "timed_out";
        case RunOutcome::Interrupted:
            return "interrupted";
    }
    return "unknown";
}

std::string_view CauseName(EndCause cause) { return TextOf(cause).name; }

std::string_view DeviceName(RunDevice device) {
    switch (device) {
        case RunDevice::None:
            return "none";
        case RunDevice::Interface:
            return "interface";
        case RunDevice::Port:
            return "port";
    }
    return "unknown";
}

// The names differ from the enumerators: OsImage gives "PDA" and Modem gives "PHONE", so neither
// can be worked out from the other.
std::string_view PhaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::None:
            return "";
        case RunPhase::Eboot:
            return "EBOOT";
        case RunPhase::OsImage:
            return "PDA";
        case RunPhase::Modem:
            return "PHONE";
    }
    return "";
}

// Works on its own copy, since the view from OutcomeName refers to a literal that must not be
// changed. "timed_out" becomes "timed out"; the other names have no underscore and pass through as
// they are.
std::string OutcomeWords(RunOutcome outcome) {
    std::string words(OutcomeName(outcome));
    for (char& c : words) {
        if (c == '_') c = ' ';
    }
    return words;
}

// Takes the words from the table instead of replacing underscores as OutcomeWords does, which
// would turn "time_bound" into "time bound" and lose "passed".
std::string CauseWords(EndCause cause) { return std::string(TextOf(cause).words); }

// The time comes from the caller; no clock is read here, so events keep the times they are given.
RunEvent MakeArrival(int slot, RunDevice device, int comPort, std::uint64_t ms) {
    return DeviceEvent(RunEventKind::Arrival, slot, device, comPort, ms);
}

RunEvent MakeRemoval(int slot, RunDevice device, int comPort, std::uint64_t ms) {
    return DeviceEvent(RunEventKind::Removal, slot, device, comPort, ms);
}

// Takes no outcome: it is derived from the cause, so the two can't disagree in an end event. A
// cause of None therefore means the run completed, and a failing caller must pass a real cause.
// Device and port are not set.
RunEvent MakeEnd(int slot, RunPhase phase, EndCause cause, std::string text, std::uint64_t ms) {
    RunEvent e;
    e.kind = RunEventKind::End;
    e.slot = slot;
    e.ms = ms;
    e.phase = phase;
    e.cause = cause;
    e.outcome = OutcomeOf(cause);
    // The text was taken by value, so moving it hands over that copy's buffer without copying the
    // characters again.
    e.text = std::move(text);
    return e;
}
