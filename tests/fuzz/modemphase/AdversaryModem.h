#pragma once
// A modem download agent in this process that answers as a script says, in
// virtual time, and keeps its own memory and word: what the host must survive.
//
// The agent works one thing at a time, in the order the bytes reach it: a
// frame (jump, EFS clear, erase) or, after an erase it acknowledged, the
// area's 1024-byte blocks. Bytes that reach it while it is still busy wait for
// it; what it is doing then decides what they are (a frame that arrives once it
// takes data is data). Each jump, EFS clear, erase and block is answered as
// the next script entry says; at the end of the script every answer is the
// default one. The script comes in one of two forms:
//
//   plain:      entries of two bytes (move, latency), one per frame; the
//               default is a prompt framed ACK;
//   with skips: first the default (move, latency), then entries of three bytes
//               (skip, move, latency): frames answered as the default, then
//               one as the entry says. `skip` bits 0-6 are a count K; with bit 7
//               clear K frames are skipped, with bit 7 set every frame up to
//               the block that has K blocks of its area after it (0: an
//               area's last block, where the host's checks for late replies
//               are). A few bytes then reach any frame of a long phase (a
//               block's reply twice, the area's last block refused late), and
//               a steady default shapes every other frame.
//
// An answer (the default's too) is two bytes:
//
//   move:    bits 0-2 what (0-3 answer ACK, 4 refuse, 5 stay silent, 6 answer
//            twice, 7 answer in two pieces), bits 3-5 the form (framed 7E,
//            framed 7F, bare code, "OK", "OK" and a framed ACK in one burst;
//            a refusal is always framed), and 0xFF: the port goes away;
//   latency: bits 5-7 the class, bits 0-4 its detail (see LatencyMs): from at
//            once to beyond the host's every bound, an erase as slow as its bound;
//            a jump answered later than its bound stays unanswered instead;
//            after a duplicate nothing stays unanswered, nothing is answered past
//            the host's bound when the modem can still answer in time, and the
//            port stays (m_duplicated).
//
// Beyond these, four plays that by order alone no host can tell from a
// correct modem, within its own bounds, are not made:
//   - a jump's reply cut for longer than the host's wait for a lone first byte
//     comes whole: the host closes the first piece as a reply and writes the
//     jump again, and the rest reads as the repeat's reply;
//   - after a duplicate, a jump that reaches a modem still busy past the jump's
//     bound makes the modem finish what it owes at once: left unanswered or
//     answered late, that jump would cancel the reply too many;
//   - after a duplicate, an acceptance right after an "OK" reply comes as "OK",
//     not framed: read in one burst, "OK" and a framed ACK are one acceptance,
//     again a reply too few against the reply too many;
//   - after a duplicate, a frame (jump, EFS clear, erase) is not refused: the
//     host takes the refusal for the next frame, and an erase the modem has
//     accepted, written again on it, reaches the modem as data.
//
// The modem's time is the clock's: AdversaryClock sleeps by moving it on and
// waits for bytes by moving it to the next byte the modem has on its way.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/ByteLink.h"
#include "platform/Clock.h"
#include "platform/Types.h"

class AdversaryModem final : public IByteLink {
public:
    // `image`: the PHONE image the host writes, to judge the blocks by;
    // `withSkips`: the script's form (see above).
    AdversaryModem(const BYTE* script, std::size_t size, const std::vector<BYTE>& image,
                   bool withSkips = false);

    bool IsOpen() const override { return !m_closed; }
    LinkWait WaitReadable(int timeoutMs) override;
    long Queued() override;
    long Read(void* buffer, std::size_t max) override;
    std::size_t Write(const void* data, std::size_t count, int stallTimeoutMs) override;
    void Close() override { m_closed = true; }

    // The clock's side.
    std::uint64_t NowMs() const { return m_nowMs; }
    void Advance(std::uint64_t ms) { m_nowMs += ms; }
    // When the next byte (or the port's going) reaches the host; false when none is coming.
    bool NextEventMs(std::uint64_t& atMs) const;

    // The modem's word after the phase: every area the table writes (start,
    // length) holds the image, each of its blocks and its erase acknowledged;
    // no byte reached the modem outside a frame or a block.
    bool Holds(DWORD start, DWORD length) const;
    std::size_t StrayBytes() const { return m_strays; }

private:
    struct Reply {
        std::uint64_t atMs;
        BYTE byte;
    };
    struct Area {
        DWORD start = 0;
        DWORD length = 0;
        bool erased = false;         // the modem acknowledged its erase
        std::size_t blocks = 0;      // blocks received since
        std::size_t acked = 0;       // of them, acknowledged and equal to the image
        bool corrupt = false;        // a block acknowledged that differs from the image
    };

    // The next frame's answer: the script's next entry, or the default.
    // `blocksAfter`: for a block, how many blocks of its area follow it.
    void NextEntry(BYTE& move, BYTE& latency, std::size_t blocksAfter);
    void LoadSkip();
    void TakeByte(BYTE b);
    void TakeFrame();
    void TakeBlock();
    // Answers what was just taken, as the next script entry says; `boundMs` is the
    // host's bound for it. Returns true when the answer is an acceptance. With
    // `lateIsSilent` (a jump) an answer later than the bound is not given: a
    // jump is written again once its bound has passed, and by order alone a
    // reply that late cannot be told from the next jump's (see the note on
    // jumps in PhoneExchange.h).
    bool Answer(DWORD boundMs, bool lateIsSilent = false, bool block = false);
    void Send(const std::vector<BYTE>& bytes, std::uint64_t atMs);
    std::uint64_t LatencyMs(BYTE latency, DWORD boundMs) const;
    bool Gone() const { return m_goneAtMs <= m_nowMs; }

    const BYTE* m_script;
    std::size_t m_left;
    const std::vector<BYTE>& m_image;
    const bool m_withSkips;
    BYTE m_default[2] = {0, 0};       // move and latency of the frames no entry names
    std::size_t m_skipLeft = 0;       // frames still answered as the default before the next entry
    std::uint64_t m_nowMs = 0;
    std::uint64_t m_busyUntilMs = 0;  // the modem takes its next byte then
    std::uint64_t m_goneAtMs = UINT64_MAX;
    bool m_closed = false;
    std::deque<Reply> m_replies;      // on their way to the host, in time order
    std::vector<BYTE> m_frame;        // the frame being taken (escaped), without flags
    bool m_inFrame = false;
    std::vector<Area> m_areas;
    bool m_takingData = false;        // the last area's blocks are what comes
    std::vector<BYTE> m_block;
    std::size_t m_strays = 0;
    // Once it has answered a frame twice, the modem leaves no frame unanswered
    // (and does not go away):
    // a reply too many and a reply too few cancel out, and by order alone no
    // host can tell such a modem from a correct one.
    bool m_duplicated = false;
    bool m_afterOk = false;  // the latest reply sent ends in "OK" (or its line end)
};

// The clock of a phase played against an AdversaryModem.
class AdversaryClock final : public IClock {
public:
    explicit AdversaryClock(AdversaryModem& modem) : m_modem(modem) {}
    void Sleep(std::uint32_t ms) override { m_modem.Advance(ms); }
    std::uint64_t NowMs() override { return m_modem.NowMs(); }
    LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) override;

private:
    AdversaryModem& m_modem;
};
