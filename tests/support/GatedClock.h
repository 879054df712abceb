#pragma once
// A fake clock whose sleeps wait for a gate: a virtual phone given this clock
// holds each of its own waits (its arrival delay, the pause before its modem
// port appears, slow answers) until the test opens the gate, then returns at
// once like FakeClock. A phone with no arrival delay and no slow answers
// therefore stops after its hand-over, its port not yet there, until the test
// lets it go on. The gate opens by itself after TEST_WAIT_MS * 12 so that a
// failing test ends, and when the clock goes.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Clock.h"
#include "support/WaitFor.h"

class GatedClock final : public IClock {
public:
    ~GatedClock() override { Open(); }
    void Open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // A sleep is waiting at the gate.
    bool Held() const {
        std::lock_guard lock(m_mutex);
        return m_held > 0;
    }
    void Sleep(std::uint32_t ms) override {
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_changed.wait_for(lock, std::chrono::milliseconds(TEST_WAIT_MS * 12),
                           [this] { return m_open; });
        --m_held;
        m_now += ms;
    }
    std::uint64_t NowMs() override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    // Waits on links are not held: they take the real time they take.
    LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) override {
        return SteadyClock::Instance().WaitReadable(link, boundMs);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_held = 0;
    std::uint64_t m_now = 0;
};
