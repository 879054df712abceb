#include "phonelink/MsmReplyReader.h"

#include "phonelink/Pkt.h"

namespace {

constexpr BYTE kOk0 = 0x4F;  // 'O'
constexpr BYTE kOk1 = 0x4B;  // 'K'
constexpr BYTE kCr = 0x0D;
constexpr BYTE kLf = 0x0A;
constexpr BYTE kNoCode = 0;

}  // namespace

std::size_t CMsmReplyReader::Take(BYTE b, std::array<BYTE, 2>& codes) {
    ++m_length;
    // A reply that grew past its most ends there; this byte begins the next.
    if (m_state != State::Idle && m_length > MSM_REPLY_MAX) {
        std::size_t n = 0;
        if (AwaitsSecondByte()) codes[n++] = CloseLoneByte();
        m_state = State::Idle;
        m_length = 1;
        return n + Begin(b, codes[n]);
    }
    switch (m_state) {
        case State::Idle:
            m_length = 1;
            return Begin(b, codes[0]);
        case State::Opened:
            if (b == MSM_FLAG) {  // the byte before was a flag between frames
                m_length = 1;
                return 0;
            }
            codes[0] = b;
            m_state = State::FrameEnd;
            return 1;
        case State::AfterO:
            if (b == kOk1) {
                codes[0] = ACK;
                m_state = State::OkEnd;
                return 1;
            }
            codes[0] = kOk0;
            m_state = State::Idle;
            m_length = 1;
            return 1 + Begin(b, codes[1]);
        case State::FrameEnd:
            if (b == MSM_FLAG) m_state = State::Idle;
            return 0;
        case State::BareEnd:
            if (b == m_rest[m_restAt]) {
                if (++m_restAt == m_restLength) m_state = State::Idle;
                return 0;
            }
            m_state = State::Idle;
            m_length = 1;
            return Begin(b, codes[0]);
        case State::OkEnd:
            // An "OK" may be followed in its burst by line ends and by a framed
            // ACK: the same acceptance. Any other reply after it is one of its own
            // (a refusal is never taken into an acceptance).
            if (b == kCr || b == kLf) return 0;
            if (b == MSM_FLAG || b == MSM_ALT_START) {
                m_state = State::OkFramed;
                return 0;
            }
            m_state = State::Idle;
            m_length = 1;
            return Begin(b, codes[0]);
        case State::OkFramed:
            if (b == MSM_FLAG) return 0;  // a flag between frames
            if (b == ACK) {
                m_state = State::FrameEnd;
                return 0;
            }
            codes[0] = b;
            m_state = State::FrameEnd;
            m_length = 2;
            return 1;
    }
    return 0;
}

std::size_t CMsmReplyReader::Begin(BYTE b, BYTE& code) {
    if (b == MSM_FLAG || b == MSM_ALT_START) {
        m_state = State::Opened;
        return 0;
    }
    if (b == kOk0) {
        m_state = State::AfterO;
        return 0;
    }
    code = b;
    ExpectFrameRest(b);
    return 1;
}

void CMsmReplyReader::ExpectFrameRest(BYTE code) {
    const WORD fcs = Fcs16(&code, 1);
    m_restLength = 0;
    for (const BYTE part : {static_cast<BYTE>(fcs & 0xFF), static_cast<BYTE>(fcs >> 8)}) {
        // Two escaped FCS bytes and the flag fill all five places of m_rest.
        if (CMsmPacket::IsEscapeByte(part)) {
            m_rest[m_restLength++] = MSM_ESCAPE;
            m_rest[m_restLength++] = static_cast<BYTE>(part ^ MSM_ESCAPE_XOR);
        } else {
            m_rest[m_restLength++] = part;
        }
    }
    m_rest[m_restLength++] = MSM_FLAG;
    m_restAt = 0;
    m_state = State::BareEnd;
}

BYTE CMsmReplyReader::CloseLoneByte() {
    // The code depends on the state, so it is read before the state is reset.
    const BYTE code = m_state == State::AfterO ? kOk0 : kNoCode;
    if (AwaitsSecondByte()) m_state = State::Idle;
    m_length = 0;
    return code;
}

void CMsmReplyReader::BurstEnded() {
    if (m_state == State::OkEnd || m_state == State::OkFramed) {
        m_state = State::Idle;
        m_length = 0;
    }
}
