#pragma once
// The exchanges with the modem's download agent over one open port. Frames
// carry no sequence number, so replies are paired with frames by their order
// alone, and that order is kept explicitly:
//
//   Every frame written is owed one reply until its reply has come or its bound
//   has passed since it was written with nothing arriving (then its reply can
//   no longer come). A reply is the answer to the frame just written only when
//   no earlier frame is owed one; replies that arrive while earlier frames are
//   owed are theirs, taken in order and traced. A reply that arrives while no
//   frame is owed one means the exchanges are out of step: from then on nothing
//   the agent says can be paired, and the link refuses every later exchange.
//
// An acknowledged frame (jump, erase, EFS clear, block) is written only when
// nothing is owed: the link first waits, within the owed frames' own bounds, so
// the wake-up jumps' bound is paid at most once, and not at all when their
// replies come. Replies are split and judged by CMsmReplyReader; a reply whose
// first byte came alone waits at most MSM_SECOND_BYTE_WAIT_MS for its second.
//
// Jumps and repeats. A jump changes nothing in the modem: it is written again
// once its bound has passed with no reply (or after a refusal), and a jump's
// reply taken for a later jump is as good as its own. An erase or EFS clear is
// written again only after its own reply refused it: silence, or a reply cut
// after its first byte, is waited out within the exchange's whole bound and
// ends it. A block is never written twice.
//
// A reply later than its frame's bound cannot be told from the next frame's:
// such a modem falls out of step without the pairing noticing. It shows when
// the link is quiet and nothing is owed: CheckInStep waits out twice the longest
// time a jump or block took to be answered, so that a reply still on its way
// arrives while it looks.
#include <cstdint>

#include "phonelink/MsmPairing.h"
#include "phonelink/Pkt.h"
#include "phonelink/WinRs232c.h"

// A reply that so far is a lone start byte (7E, 7F) or the 'O' of "OK" waits
// this long for the byte that completes it, whatever the frame's own bound.
inline constexpr DWORD MSM_SECOND_BYTE_WAIT_MS = 1000;

// How one acknowledged exchange waits.
struct MsmWait {
    int tries = 1;
    DWORD delayMs = 0;  // sleep after each write
    DWORD boundMs = 0;  // each try's bound, or the whole exchange's (whole)
    // The bound covers all tries, and each try may wait all that is left of it:
    // an erase takes as long as its area needs, which is not known, and a frame
    // whose reply may still come is never written again, so only a refusal
    // leads to a next try.
    bool whole = false;
};

class CMsmLink {
public:
    // What the last acknowledged exchange came to, beyond its reply code.
    enum class Outcome {
        Acked,      // its own reply was ACK
        Refused,    // the latest try's own reply was another code
        NoReply,    // the latest try got no reply of its own within its bound
        WriteFailed,
        OutOfStep,  // a reply came that no frame was owed (now or earlier)
        Gone,       // the port closed or the link went away while waiting
    };

    explicit CMsmLink(CWinRs232cSync& port);

    // Writes the frame `times` times, sleeping `delayMs` after each write, without
    // waiting for replies; each write is owed a reply for `boundMs`. 0, or
    // NAK_BAD_CRC as soon as a write fails.
    BYTE SendFrame(const BYTE* frame, int len, int times, DWORD delayMs, DWORD boundMs);
    // Writes the frame and waits for its own reply, up to `wait.tries` times,
    // until the reply is ACK. Returns ACK, NAK_BAD_CRC when a write failed (or
    // could not be made: out of step, link gone), or the last reply code of its
    // own (0 when none came); Last() says which.
    BYTE SendFrameWaitAck(const BYTE* frame, int len, const MsmWait& wait);
    // While nothing is owed: takes what arrives until twice the longest time a
    // jump or block took to be answered has passed since the latest reply (no
    // wait when that time has passed). False when a reply came that no frame was
    // owed (the exchanges are out of step), as it is from then on.
    bool CheckInStep();
    // The end of a phase: waits until no reply to the frames written can still
    // come within the host's bounds, taking what arrives. A modem answers in
    // order, so a reply too many (a duplicate taken for a later frame) shows as
    // a reply after the last frame's: it comes within the last frame's bound
    // from its write or, when the modem is a reply behind, from the latest reply.
    // False when a reply came that no frame was owed (the pairing was out of
    // step). A link that goes away (a phone restarting once written) brings no
    // reply more: the wait ends there.
    bool Complete();

    Outcome Last() const { return m_last; }
    bool OutOfStep() const { return m_pairing.OutOfStep(); }
    // Frames written whose replies are still owed.
    std::size_t Owed() const { return m_pairing.Owed(); }

private:
    // The port's clock: every bound and wait of the exchanges is measured on it.
    std::uint64_t NowMs() const;
    bool Write(const BYTE* frame, int len, DWORD boundMs);
    // Waits until nothing is owed, within the owed frames' bounds.
    void Settle();
    // Takes replies until `done` holds or `untilMs` passes with nothing more
    // arriving; then the frames whose bounds have passed are owed nothing.
    template <class Done>
    void Await(std::uint64_t untilMs, Done done);
    // Reads what is queued and pairs every reply it completes.
    void TakeQueued();

    CWinRs232cSync& m_port;
    CMsmPairing m_pairing;
    std::uint64_t m_lastId = 0;    // the latest frame written
    std::uint64_t m_longestMs = 0;  // longest a jump or block took to be answered
    std::uint64_t m_lastWrittenMs = 0;  // when the latest frame was written
    DWORD m_lastBoundMs = 0;            // and its bound
    bool m_gone = false;
    Outcome m_last = Outcome::NoReply;
};
