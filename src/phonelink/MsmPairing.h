#pragma once
// Which frame each modem reply answers, by order alone (the frames carry no
// sequence number). Every frame written is owed one reply until its reply has
// come or its bound has passed with nothing arriving for it (then its reply can
// no longer come). A reply answers the oldest frame owed one; a reply while no
// frame is owed one means the exchanges are out of step, for good. Kept apart
// from the port: times are given by the caller, so that the pairing can be
// driven by any byte stream.
#include <cstdint>
#include <deque>
#include <optional>

#include "phonelink/MsmReplyReader.h"
#include "platform/Types.h"

class CMsmPairing {
public:
    // A frame was written at nowMs; its reply is owed until nowMs + boundMs.
    // Returns its number (0, 1, ... in the order written).
    std::uint64_t Written(std::uint64_t nowMs, DWORD boundMs);
    // The reply of frame `id` is awaited as its own: Own() reports it.
    void AwaitOwn(std::uint64_t id);
    std::optional<BYTE> Own() const { return m_own; }
    // The own reply was a first byte whose next never came (closed as it stood):
    // the rest of it may still be on its way.
    bool OwnCut() const { return m_ownCut; }

    // Bytes that arrived by nowMs, in order.
    void Take(const BYTE* data, std::size_t len, std::uint64_t nowMs);
    // A reply whose code its next byte gives has begun (a lone 7E, 7F or 'O').
    bool AwaitsSecondByte() const { return m_reader.AwaitsSecondByte(); }
    std::uint64_t LoneSinceMs() const { return m_loneSinceMs; }
    // Its next byte did not come: the reply is taken as it stands.
    void CloseLoneByte(std::uint64_t nowMs);
    // Nothing arrived up to nowMs: frames whose bound has passed are owed nothing.
    void Expire(std::uint64_t nowMs);

    bool OutOfStep() const { return m_outOfStep; }
    std::size_t Owed() const { return m_owed.size(); }
    // When the last frame owed a reply stops being owed without one.
    std::uint64_t LatestDeadlineMs() const;
    // Nothing more is queued on the link: the reply begun in this burst, if it
    // takes what follows it in the same burst ("OK"), ends.
    void BurstEnded() { m_reader.BurstEnded(); }
    // When the latest reply came (0 before any).
    std::uint64_t LastReplyMs() const { return m_lastReplyMs; }
    // Replies paired with a frame so far.
    std::uint64_t Replies() const { return m_replies; }

private:
    struct OwedFrame {
        std::uint64_t id;
        std::uint64_t deadlineMs;
    };
    void Pair(BYTE code, std::uint64_t nowMs, bool cut = false);

    CMsmReplyReader m_reader;
    std::deque<OwedFrame> m_owed;
    std::uint64_t m_nextId = 0;
    std::optional<std::uint64_t> m_awaited;
    std::optional<BYTE> m_own;
    bool m_ownCut = false;
    std::uint64_t m_loneSinceMs = 0;
    std::uint64_t m_lastReplyMs = 0;
    std::uint64_t m_replies = 0;
    bool m_outOfStep = false;
};
