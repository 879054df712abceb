#pragma once
// The modem agent's replies on their way to the host when they leave some time
// after their frame (--reply-latency): each leaves `latencyMs` after it was
// given, in the order given, from a thread of its own, while the agent goes on
// reading what the host writes. A reply is pending from when it is given until
// it has been written.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "phonesim/SimPty.h"
#include "platform/Types.h"

class SimReplyLine {
public:
    SimReplyLine(SimPty& pty, unsigned latencyMs);
    ~SimReplyLine();
    SimReplyLine(const SimReplyLine&) = delete;
    SimReplyLine& operator=(const SimReplyLine&) = delete;

    // The reply leaves latencyMs from now, after every reply given before it.
    void Send(std::vector<BYTE> reply);
    // Replies given and not yet written.
    std::size_t Pending() const;
    // A write failed: the host has gone.
    bool Failed() const;
    // Stops the line; replies not yet written are dropped. Before the pty goes.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Due {
        Clock::time_point at;
        std::vector<BYTE> bytes;
    };
    void Run();

    SimPty& m_pty;
    const std::chrono::milliseconds m_latency;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Due> m_due;
    bool m_writing = false;  // the front reply is being written
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread;
};
