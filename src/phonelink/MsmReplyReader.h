#pragma once
// The modem's replies as a byte stream: where one reply ends and the next
// begins, and each reply's code. A reply is
//   - a frame: 7E or 7F, its code, then anything up to the closing 7E (a 7E
//     right after the opening byte is a flag between frames: it opens instead);
//   - "OK", an acceptance, with the line ends and a framed ACK that follow it
//     in the same burst (the same acceptance; any other code after it is a reply
//     of its own); the burst ends when the link has nothing more queued
//     (BurstEnded);
//   - a bare code: one byte, optionally followed by the rest of its frame (its
//     FCS, escaped, and the closing 7E), as sent by agents that leave out the
//     opening flag.
// The code is known as soon as its byte arrives; the bytes of the reply that
// follow it are taken as its own and never as a reply of their own. Replies are
// not unescaped and their FCS is not checked; a 'K' after 'O' makes the
// acceptance, so a framed 7E 4F 4B is the code 0x4F. The reader keeps no time:
// how long a lone first byte may wait for its second is the exchange's matter.
#include <array>
#include <cstddef>

#include "platform/Types.h"

// Most bytes one reply may hold; later bytes begin a new reply.
inline constexpr std::size_t MSM_REPLY_MAX = 1024;

class CMsmReplyReader {
public:
    // Takes one byte. Returns how many replies it completed (0 to 2: a lone 'O'
    // followed by another byte is a reply of its own, and that byte may be a bare
    // code), their codes in `codes` in order; an "OK" gives ACK.
    std::size_t Take(BYTE b, std::array<BYTE, 2>& codes);
    // A reply has begun whose code only its next byte gives (a lone 7E or 7F, or
    // an 'O' that a 'K' may follow).
    bool AwaitsSecondByte() const { return m_state == State::Opened || m_state == State::AfterO; }
    // Ends such a reply as it stands and returns its code: 0x4F for a lone 'O',
    // 0 (no code) for a lone start byte. Nothing is pending afterwards.
    BYTE CloseLoneByte();
    // Nothing more is queued on the link: an "OK" reply ends here.
    void BurstEnded();

private:
    enum class State {
        Idle,      // between replies
        Opened,    // 7E or 7F taken, the code is next
        AfterO,    // 'O' taken: 'K' makes "OK"
        FrameEnd,  // a frame's code taken: up to the closing 7E
        BareEnd,   // a bare code taken: its FCS and closing flag may follow
        OkEnd,     // "OK" taken: line ends and a framed ACK of its burst are its own
        OkFramed,  // after "OK", a start byte: an ACK code is the same acceptance
    };
    // Starts a reply with `b` from Idle; returns 1 when `b` is a bare code.
    std::size_t Begin(BYTE b, BYTE& code);
    void ExpectFrameRest(BYTE code);

    State m_state = State::Idle;
    std::size_t m_length = 0;         // bytes of the current reply so far
    std::array<BYTE, 5> m_rest{};     // a bare code's FCS (escaped) and closing flag
    std::size_t m_restLength = 0;
    std::size_t m_restAt = 0;
};
