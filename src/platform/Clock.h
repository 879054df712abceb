#pragma once
// Time as the engine and the links see it. Programs use SteadyClock; tests that
// script the device in-process use FakeClock, which returns at once and records
// each sleep. Reads bounded in time use the real clock in both (see Tty).
#include <cstdint>
#include <mutex>
#include <vector>

class IClock {
public:
    virtual ~IClock() = default;
    virtual void Sleep(std::uint32_t ms) = 0;
    // Milliseconds since an arbitrary start; only differences mean anything.
    virtual std::uint64_t NowMs() = 0;
};

class SteadyClock final : public IClock {
public:
    void Sleep(std::uint32_t ms) override;
    std::uint64_t NowMs() override;
    static SteadyClock& Instance();
};

// Returns at once from Sleep; NowMs advances by the sleeps taken. Thread-safe.
class FakeClock final : public IClock {
public:
    void Sleep(std::uint32_t ms) override;
    std::uint64_t NowMs() override;
    std::vector<std::uint32_t> Sleeps() const;
    void ClearSleeps();

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_sleeps;
    std::uint64_t m_now = 0;
};
