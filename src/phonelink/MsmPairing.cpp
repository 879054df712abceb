#include "phonelink/MsmPairing.h"

#include <algorithm>
#include <array>

#include "platform/Trace.h"

std::uint64_t CMsmPairing::Written(std::uint64_t nowMs, DWORD boundMs) {
    const std::uint64_t id = m_nextId++;
    m_owed.push_back({id, nowMs + boundMs});
    return id;
}

void CMsmPairing::AwaitOwn(std::uint64_t id) {
    m_awaited = id;
    m_own.reset();
    m_ownCut = false;
}

void CMsmPairing::Take(const BYTE* data, std::size_t len, std::uint64_t nowMs) {
    std::array<BYTE, 2> codes{};
    for (std::size_t i = 0; i < len && !m_outOfStep; ++i) {
        const bool wasLone = m_reader.AwaitsSecondByte();
        const std::size_t replies = m_reader.Take(data[i], codes);
        for (std::size_t k = 0; k < replies; ++k) Pair(codes[k], nowMs);
        // Stamped only when the reader starts waiting, so the second flag of 7E 7E does not
        // prolong the wait.
        if (!wasLone && m_reader.AwaitsSecondByte()) m_loneSinceMs = nowMs;
    }
}

void CMsmPairing::CloseLoneByte(std::uint64_t nowMs) {
    if (m_reader.AwaitsSecondByte()) Pair(m_reader.CloseLoneByte(), nowMs, true);
}

void CMsmPairing::Expire(std::uint64_t nowMs) {
    // Bounds differ per frame, so a later frame may run out first and the whole queue is searched.
    std::erase_if(m_owed, [nowMs](const OwedFrame& f) { return f.deadlineMs <= nowMs; });
}

std::uint64_t CMsmPairing::LatestDeadlineMs() const {
    std::uint64_t latest = 0;
    for (const OwedFrame& f : m_owed) latest = std::max(latest, f.deadlineMs);
    return latest;
}

void CMsmPairing::Pair(BYTE code, std::uint64_t nowMs, bool cut) {
    if (m_outOfStep) return;
    if (m_owed.empty()) {
        Trace("Modem reply 0x%02X while no frame was owed one: the exchanges are out of step\n",
              code);
        m_outOfStep = true;
        return;
    }
    const OwedFrame frame = m_owed.front();
    m_owed.pop_front();
    m_lastReplyMs = nowMs;
    ++m_replies;
    if (m_awaited && frame.id == *m_awaited) {
        m_own = code;
        m_ownCut = cut;
        return;
    }
    Trace("Modem reply 0x%02X taken for an earlier frame (%zu more owed)\n", code, m_owed.size());
}
