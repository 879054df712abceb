#pragma once
// How a command that follows phones ends, from their end events: its exit
// status, and the words that say why.
#include <string>

#include "engine/RunEvent.h"

inline constexpr int CLI_INTERRUPTED = 130;  // as a shell reports Ctrl-C

// 0 completed, 1 failed or timed out, 130 interrupted.
int ExitStatusOf(RunOutcome outcome);
// "timed out, acknowledgement time-out: [Phase 2] TIME OUT. Can't Access Device.."
// (without the text when the end has none).
std::string EndReason(const RunEvent& end);
