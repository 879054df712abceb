#pragma once
// Runs a station's message loop until a condition holds, bounded. The loop
// wakes for its own events only, while the condition may wait on another
// thread (a virtual phone's report, a worker's end) that posts nothing to it,
// so the condition is looked at again every few milliseconds as well.
#include <chrono>
#include <functional>

#include "platform/PollMessageLoop.h"

// How often a condition is looked at while the loop has no event.
inline constexpr int LOOP_LOOK_AGAIN_MS = 5;

// Runs `loop` until `done` holds (true) or `boundMs` have passed (done() then).
inline bool RunLoopUntil(PollMessageLoop& loop, const std::function<bool()>& done, int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < end) {
        if (loop.RunUntil(done, LOOP_LOOK_AGAIN_MS)) return true;
    }
    return done();
}
