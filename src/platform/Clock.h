#pragma once
// Time as the engine and the links see it. Programs use SteadyClock; tests that
// script the device in-process use FakeClock, which returns at once and records
// each sleep. A wait for bytes on a link is the clock's too (WaitReadable), so
// that the modem exchange, its bounds and its waits, can run in virtual time
// against a modem in the same process. The USB phases' reads keep the real clock
// (see Tty).
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ByteLink.h"

class IClock {
public:
    virtual ~IClock() = default;
    virtual void Sleep(std::uint32_t ms) = 0;
    // Milliseconds since an arbitrary start; only differences mean anything.
    virtual std::uint64_t NowMs() = 0;
    // Waits up to boundMs of this clock's time until bytes are queued on `link`.
    virtual LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) = 0;
};

class SteadyClock final : public IClock {
public:
    void Sleep(std::uint32_t ms) override;
    std::uint64_t NowMs() override;
    LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) override;
    static SteadyClock& Instance();
};

// Returns at once from Sleep; NowMs advances by the sleeps taken and by the time
// the waits on links really took (the peer of such a wait is a real one, on a
// pseudo-terminal): a wait that ran out advances it by its whole bound. A wait
// with nothing arriving for FAKE_CLOCK_PATIENCE_MS of real time has run out,
// however long its bound: a peer that answers at all answers within that, so
// the long waits of the modem exchange (the end of a phase, a silent erase)
// pass in virtual time. Thread-safe.
inline constexpr std::uint32_t FAKE_CLOCK_PATIENCE_MS = 2500;

class FakeClock final : public IClock {
public:
    void Sleep(std::uint32_t ms) override;
    std::uint64_t NowMs() override;
    LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) override;
    std::vector<std::uint32_t> Sleeps() const;
    void ClearSleeps();

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_sleeps;
    std::uint64_t m_now = 0;
};
