#include "phonelink/PhoneExchange.h"

#include <algorithm>
#include <thread>

namespace {

// The longest a single wait on the port may be asked for.
constexpr std::uint64_t kMaxWaitMs = 0x7FFFFFFF;
// A modem that took T to answer may have a reply on its way up to about T after
// its latest one; the in-step check looks for twice that, for the jitter.
constexpr std::uint64_t kQuietFactor = 2;

}  // namespace

CMsmLink::CMsmLink(CWinRs232cSync& port) : m_port(port) {}

std::uint64_t CMsmLink::NowMs() const { return m_port.Clock().NowMs(); }

bool CMsmLink::Write(const BYTE* frame, int len, DWORD boundMs) {
    if (!m_port.Write(frame, static_cast<DWORD>(len))) return false;
    m_lastId = m_pairing.Written(NowMs(), boundMs);
    m_lastWrittenMs = NowMs();
    m_lastBoundMs = boundMs;
    return true;
}

BYTE CMsmLink::SendFrame(const BYTE* frame, int len, int times, DWORD delayMs, DWORD boundMs) {
    for (int i = 0; i < times; ++i) {
        if (m_pairing.OutOfStep() || !Write(frame, len, boundMs)) return NAK_BAD_CRC;
        m_port.Clock().Sleep(delayMs);
    }
    return 0;
}

BYTE CMsmLink::SendFrameWaitAck(const BYTE* frame, int len, const MsmWait& wait) {
    const std::uint64_t endMs = NowMs() + wait.boundMs;
    BYTE code = 0;
    bool answered = false;  // the latest try written had a reply of its own
    for (int attempt = 0; attempt < wait.tries; ++attempt) {
        Settle();
        if (m_pairing.OutOfStep() || m_gone) {
            m_last = m_pairing.OutOfStep() ? Outcome::OutOfStep : Outcome::Gone;
            return NAK_BAD_CRC;
        }
        DWORD tryMs = wait.boundMs;
        if (wait.whole) {
            // Every try may wait all that is left: a frame whose reply may still
            // come is never written again, so only a refusal leads to a next try.
            const std::uint64_t now = NowMs();
            const std::uint64_t left = endMs > now ? endMs - now : 0;
            if (left == 0 && attempt > 0) break;
            tryMs = static_cast<DWORD>(left);
        }
        const std::uint64_t writtenMs = NowMs();
        if (!Write(frame, len, tryMs)) {
            m_last = Outcome::WriteFailed;
            return NAK_BAD_CRC;
        }
        answered = false;
        m_pairing.AwaitOwn(m_lastId);
        m_port.Clock().Sleep(wait.delayMs);
        Await(writtenMs + tryMs, [this] { return m_pairing.Own().has_value(); });
        std::this_thread::yield();
        if (m_pairing.OutOfStep() || m_gone) {
            m_last = m_pairing.OutOfStep() ? Outcome::OutOfStep : Outcome::Gone;
            return NAK_BAD_CRC;
        }
        if (!m_pairing.Own()) continue;
        // An erase's time is the flash's, not the link's.
        if (!wait.whole) {
            m_longestMs = std::max(m_longestMs, m_pairing.LastReplyMs() - writtenMs);
        }
        // A reply cut after its first byte may still be finished: an exchange
        // that must not write its frame again while its reply can come ends here.
        if (wait.whole && m_pairing.OwnCut()) break;
        answered = true;
        code = *m_pairing.Own();
        if (code == ACK) {
            m_last = Outcome::Acked;
            return ACK;
        }
    }
    // A latest try with no reply of its own ends the exchange as no reply, an
    // earlier refusal aside: that try's reply may still come, late, and what
    // is written next would take it for its own.
    m_last = answered ? Outcome::Refused : Outcome::NoReply;
    return code;
}

bool CMsmLink::Complete() {
    Settle();
    Await(std::max(m_lastWrittenMs, m_pairing.LastReplyMs()) + m_lastBoundMs,
          [] { return false; });
    return !m_pairing.OutOfStep();
}

bool CMsmLink::CheckInStep() {
    Settle();
    Await(m_pairing.LastReplyMs() + kQuietFactor * m_longestMs, [] { return false; });
    return !m_pairing.OutOfStep();
}

void CMsmLink::Settle() {
    TakeQueued();
    if (m_pairing.Owed() == 0) return;
    Await(m_pairing.LatestDeadlineMs(), [this] { return m_pairing.Owed() == 0; });
}

template <class Done>
void CMsmLink::Await(std::uint64_t untilMs, Done done) {
    for (;;) {
        TakeQueued();
        if (done() || m_pairing.OutOfStep() || m_gone) return;
        const std::uint64_t now = NowMs();
        // A reply whose first byte came alone is decided within its own wait.
        const bool lone = m_pairing.AwaitsSecondByte();
        const std::uint64_t limitMs =
            lone ? m_pairing.LoneSinceMs() + MSM_SECOND_BYTE_WAIT_MS : untilMs;
        if (now >= limitMs) {
            if (!lone) {
                m_pairing.Expire(now);
                return;
            }
            m_pairing.CloseLoneByte(now);
            continue;
        }
        const DWORD waitMs = static_cast<DWORD>(std::min(limitMs - now, kMaxWaitMs));
        if (!m_port.WaitReceived(waitMs) && (!m_port.IsOpen() || m_port.IsLinkGone())) {
            m_gone = true;
            return;
        }
    }
}

void CMsmLink::TakeQueued() {
    BYTE chunk[SERIAL_READ_CHUNK];
    for (DWORD n; !m_pairing.OutOfStep() && (n = m_port.ReadQueued(chunk, sizeof chunk)) > 0;) {
        m_pairing.Take(chunk, n, NowMs());
    }
    // Nothing more is queued: what came so far was one burst.
    m_pairing.BurstEnded();
}
