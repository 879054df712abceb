#include "platform/Clock.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A link's wait takes an int bound.
int BoundForPoll(std::uint32_t boundMs) {
    return boundMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(boundMs);
}

}  // namespace

void SteadyClock::Sleep(std::uint32_t ms) {
    // The modem phase paces itself with a 5 ms sleep after each 1024-byte block,
    // thousands of times per image; the kernel's default timer slack (50 us)
    // would add up to a noticeable share of the transfer. Each sleeping thread
    // asks once to be woken as close to its deadline as the timer allows.
    thread_local const bool preciseWakeUps = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)preciseWakeUps;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t SteadyClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LinkWait SteadyClock::WaitReadable(IByteLink& link, std::uint32_t boundMs) {
    return link.WaitReadable(BoundForPoll(boundMs));
}

SteadyClock& SteadyClock::Instance() {
    static SteadyClock clock;
    return clock;
}

void FakeClock::Sleep(std::uint32_t ms) {
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(ms);
    m_now += ms;
}

std::uint64_t FakeClock::NowMs() {
    std::lock_guard lock(m_mutex);
    return m_now;
}

LinkWait FakeClock::WaitReadable(IByteLink& link, std::uint32_t boundMs) {
    const std::uint64_t from = SteadyClock::Instance().NowMs();
    const LinkWait result =
        link.WaitReadable(BoundForPoll(std::min(boundMs, FAKE_CLOCK_PATIENCE_MS)));
    const std::uint64_t took =
        result == LinkWait::Timeout ? boundMs : SteadyClock::Instance().NowMs() - from;
    std::lock_guard lock(m_mutex);
    m_now += took;
    return result;
}

std::vector<std::uint32_t> FakeClock::Sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

void FakeClock::ClearSleeps() {
    std::lock_guard lock(m_mutex);
    m_sleeps.clear();
}
