#pragma once
// Waits for a condition another thread brings about, bounded.
#include <chrono>
#include <thread>

// Bound of a test's wait for a device or a worker; far above what the wait takes.
inline constexpr int TEST_WAIT_MS = 5000;

// Polls `done` every `pollMs` until it holds (true) or `boundMs` passed (false).
template <typename F>
bool WaitFor(F done, int boundMs = TEST_WAIT_MS, int pollMs = 2) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}
