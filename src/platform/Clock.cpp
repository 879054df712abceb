#include "platform/Clock.h"

#include <chrono>
#include <thread>

void SteadyClock::Sleep(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t SteadyClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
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

std::vector<std::uint32_t> FakeClock::Sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

void FakeClock::ClearSleeps() {
    std::lock_guard lock(m_mutex);
    m_sleeps.clear();
}
