/*
 * Holds replies in a queue until they are due and writes them to the pty from one worker thread.
 * Send stamps each reply and wakes Run, which waits for the front entry, writes it and then pops
 * it. Stop raises a flag and joins the worker. m_mutex guards the queue and both flags.
 */
#include "phonesim/SimReplyLine.h"

SimReplyLine::SimReplyLine(SimPty& pty, unsigned latencyMs)
    : m_pty(pty), m_latency(latencyMs), m_thread([this] { Run(); }) {}

SimReplyLine::~SimReplyLine() { Stop(); }

void SimReplyLine::Send(std::vector<BYTE> reply) {
    {
        std::lock_guard lock(m_mutex);
        m_due.push_back({Clock::now() + m_latency, std::move(reply)});
    }
    m_changed.notify_all();
}

std::size_t SimReplyLine::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_due.size();
}

bool SimReplyLine::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void SimReplyLine::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void SimReplyLine::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_due.empty(); });
        if (m_stop) return;
        const Clock::time_point at = m_due.front().at;
        // Every reply gets the same latency, so a later Send is never due before the front; only
        // Stop may cut this wait short.
        if (m_changed.wait_until(lock, at, [this] { return m_stop; })) return;
        const std::vector<BYTE> bytes = m_due.front().bytes;
        // The lock is released so Send and Pending need not wait for the write; Send only appends,
        // so the front entry stays the one being written.
        lock.unlock();
        const bool written = m_pty.WriteOnly(bytes.data(), bytes.size());
        lock.lock();
        // Pending until written: only now does it leave the queue.
        m_due.pop_front();
        if (!written) {
            m_failed = true;
            m_due.clear();
            return;
        }
    }
}
