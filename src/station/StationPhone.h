#pragma once
// What a multi-phone station knows of each phone it has seen arrive in
// download mode: where it sat, which slot wrote it, how far it got and how its
// run ended.
#include <cstdint>
#include <string>

#include "engine/RunEvent.h"

struct StationPhone {
    int number = 0;  // 1, 2, ... in the order the phones arrived
    int slot = -1;   // -1 while it waits for a free slot (or when it never got one)
    std::string usbPath;
    std::string usbSerial;  // its USB device's serial number, "" when it has none
    int comPort = 0;        // its modem port, once one was paired with it
    std::uint64_t arrivalMs = 0;
    std::uint64_t endMs = 0;
    RunPhase phase = RunPhase::None;
    int percent = 0;
    bool ended = false;
    bool endDelivered = false;  // its end event has been delivered: nothing of its run follows
    RunOutcome outcome = RunOutcome::Completed;
    EndCause cause = EndCause::None;
    std::string text;  // the text shown for its ending
    // Its socket once it ended (SocketWatch): failures in a row there, this
    // phone's included, and whether the socket is suspect.
    int socketInARow = 0;
    bool socketSuspect = false;

    bool Completed() const { return ended && outcome == RunOutcome::Completed; }
    std::uint64_t DurationMs() const { return ended && endMs > arrivalMs ? endMs - arrivalMs : 0; }
};
