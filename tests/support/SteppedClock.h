#pragma once
// The real clock, but every sleep returns at once (and is recorded), and the
// test may move time on: a station's bound of a port wait passes without
// waiting for it. Phones written at once by one station share its clock, so
// its time is the real time (plus the test's steps), never moved by one
// phone's sleeps or waits past the bounds of another phone's exchange.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

class SteppedClock final : public IClock {
public:
    void Sleep(std::uint32_t ms) override {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(ms);
    }
    std::uint64_t NowMs() override {
        std::lock_guard lock(m_mutex);
        return SteadyClock::Instance().NowMs() + m_offset;
    }
    LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) override {
        return SteadyClock::Instance().WaitReadable(link, boundMs);
    }
    void Advance(std::uint64_t ms) {
        std::lock_guard lock(m_mutex);
        m_offset += ms;
    }
    std::vector<std::uint32_t> Sleeps() const {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_offset = 0;
    std::vector<std::uint32_t> m_sleeps;
};
