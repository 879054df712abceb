#pragma once
// Virtual time that moves on by each sleep, as FakeClock's does, while each
// sleep also lets a little real time pass. A station loop that polls another
// thread by sleeping (the USB open waiting, try after try, for the previous
// run's worker to return) then gives that thread real time to end, as it has
// with the real clock, instead of running through all its tries at once while
// a loaded machine has not yet scheduled the worker.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Clock.h"

class PacedClock final : public IClock {
public:
    // Real time one sleep lets pass at most: the USB open's hundred tries of
    // 100 ms then give the worker two real seconds, far more than it needs to
    // return even under sanitizers on a loaded machine, while a sequence's
    // many sleeps cost little real time.
    static constexpr std::uint32_t kRealSliceMs = 20;

    void Sleep(std::uint32_t ms) override {
        m_virtual.Sleep(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kRealSliceMs)));
    }
    std::uint64_t NowMs() override { return m_virtual.NowMs(); }
    LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) override {
        return m_virtual.WaitReadable(link, boundMs);
    }
    // Moves virtual time on without a real pause (the test's own steps).
    void Advance(std::uint32_t ms) { m_virtual.Sleep(ms); }

private:
    FakeClock m_virtual;
};
