#include "AdversaryModem.h"

#include <algorithm>
#include <cstring>

#include "engine/PhoneParam.h"
#include "phonelink/PhoneExchange.h"
#include "phonelink/Pkt.h"

namespace {

// The host's bounds for an answer (its own figures: a jump, a block, the EFS
// clear as the EFS area's erase).
constexpr DWORD kJumpBoundMs = 1000;
constexpr DWORD kBlockBoundMs = 5000;
constexpr DWORD kBlock = 1024;
// A duplicate answer follows its first this long after.
constexpr std::uint64_t kDuplicateAfterMs = 5;
constexpr BYTE kVanish = 0xFF;
// A script entry's bytes: move and latency, with a count of skipped frames before them.
constexpr std::size_t kEntry = 2;
constexpr std::size_t kSkipEntry = 3;
// A skip's bits: a count, and whether it counts frames or the blocks left in an area.
constexpr BYTE kSkipCount = 0x7F;
constexpr BYTE kToAreaEnd = 0x80;

enum What : BYTE { kRefuse = 4, kSilent = 5, kTwice = 6, kSplit = 7 };
enum Form : BYTE { kFramed = 0, kAltFramed = 1, kBare = 2, kOk = 3, kOkLine = 4, kOkThenFramed = 5 };

constexpr BYTE kRefusals[] = {0x03, NAK_BAD_CRC, 0x05, 0x00};
constexpr std::uint64_t kSplitPauseMs[] = {5, 200, 999, 1500};

DWORD EraseBoundMs(DWORD start) {
    for (const PHONE_REGION& r : BuildPhoneParam(true).pRegions)
        if (r.dwStart == start) return r.dwParam;
    return kBlockBoundMs;
}

std::vector<BYTE> Framed(BYTE code) {
    std::vector<BYTE> out(8);
    out.resize(static_cast<std::size_t>(CMsmPacket::EncodeFrame(out.data(), &code, 1, FRAME_FULL)));
    return out;
}

std::vector<BYTE> Encoded(BYTE code, BYTE form) {
    const std::vector<BYTE> framed = Framed(code);
    switch (form) {
        case kAltFramed: {
            std::vector<BYTE> alt = framed;
            alt[0] = MSM_ALT_START;
            return alt;
        }
        case kBare:
            return {framed.begin() + 1, framed.end()};
        case kOk:
            if (code == ACK) return {'O', 'K'};
            break;
        case kOkLine:
            if (code == ACK) return {'O', 'K', '\r', '\n'};
            break;
        case kOkThenFramed:
            if (code == ACK) {
                std::vector<BYTE> both = {'O', 'K'};
                both.insert(both.end(), framed.begin(), framed.end());
                return both;
            }
            break;
        default:
            break;
    }
    return framed;
}

}  // namespace

AdversaryModem::AdversaryModem(const BYTE* script, std::size_t size,
                               const std::vector<BYTE>& image, bool withSkips)
    : m_script(script), m_left(size), m_image(image), m_withSkips(withSkips) {
    if (!m_withSkips) return;
    if (m_left >= 2) {
        m_default[0] = m_script[0];
        m_default[1] = m_script[1];
        m_script += 2;
        m_left -= 2;
    } else {
        m_left = 0;
    }
    LoadSkip();
}

void AdversaryModem::LoadSkip() {
    m_skipLeft = m_withSkips && m_left >= kSkipEntry ? m_script[0] & kSkipCount : 0;
}

void AdversaryModem::NextEntry(BYTE& move, BYTE& latency, std::size_t blocksAfter) {
    move = m_default[0];
    latency = m_default[1];
    const std::size_t width = m_withSkips ? kSkipEntry : kEntry;
    if (m_left < width) {
        m_left = 0;
        return;
    }
    if (m_withSkips && (m_script[0] & kToAreaEnd) != 0) {
        if (blocksAfter != (m_script[0] & kSkipCount)) return;
    } else if (m_skipLeft > 0) {
        --m_skipLeft;
        return;
    }
    move = m_script[width - 2];
    latency = m_script[width - 1];
    m_script += width;
    m_left -= width;
    LoadSkip();
}

LinkWait AdversaryModem::WaitReadable(int) {
    if (m_closed || Gone()) return LinkWait::Gone;
    return Queued() > 0 ? LinkWait::Ready : LinkWait::Timeout;
}

long AdversaryModem::Queued() {
    if (m_closed || Gone()) return -1;
    long n = 0;
    for (const Reply& r : m_replies) {
        if (r.atMs > m_nowMs) break;
        ++n;
    }
    return n;
}

long AdversaryModem::Read(void* buffer, std::size_t max) {
    if (m_closed || Gone()) return -1;
    auto* out = static_cast<BYTE*>(buffer);
    long n = 0;
    while (static_cast<std::size_t>(n) < max && !m_replies.empty() &&
           m_replies.front().atMs <= m_nowMs) {
        out[n++] = m_replies.front().byte;
        m_replies.pop_front();
    }
    return n;
}

std::size_t AdversaryModem::Write(const void* data, std::size_t count, int) {
    if (m_closed || Gone()) return 0;
    const auto* bytes = static_cast<const BYTE*>(data);
    for (std::size_t i = 0; i < count; ++i) TakeByte(bytes[i]);
    return count;
}

bool AdversaryModem::NextEventMs(std::uint64_t& atMs) const {
    atMs = m_goneAtMs;
    if (!m_replies.empty()) atMs = std::min(atMs, m_replies.front().atMs);
    return atMs != UINT64_MAX;
}

void AdversaryModem::TakeByte(BYTE b) {
    if (m_takingData) {
        m_block.push_back(b);
        if (m_block.size() == kBlock) TakeBlock();
        return;
    }
    if (!m_inFrame) {
        if (b == MSM_FLAG) {
            m_inFrame = true;
            m_frame.clear();
        } else if (b != 0x00) {  // 0x00: the pad after a frame
            ++m_strays;
        }
        return;
    }
    if (b != MSM_FLAG) {
        m_frame.push_back(b);
        return;
    }
    if (m_frame.empty()) return;  // a flag between frames opens again
    m_inFrame = false;
    TakeFrame();
}

void AdversaryModem::TakeFrame() {
    std::vector<BYTE> payload;
    for (std::size_t i = 0; i < m_frame.size(); ++i) {
        if (m_frame[i] == MSM_ESCAPE && i + 1 < m_frame.size()) {
            payload.push_back(static_cast<BYTE>(m_frame[++i] ^ MSM_ESCAPE_XOR));
        } else {
            payload.push_back(m_frame[i]);
        }
    }
    const std::size_t strays = m_frame.size() + 2;
    if (payload.size() < 3) {
        m_strays += strays;
        return;
    }
    const std::size_t body = payload.size() - 2;
    const WORD fcs = Fcs16(payload.data(), body);
    if ((fcs & 0xFF) != payload[body] || (fcs >> 8) != payload[body + 1]) {
        m_strays += strays;
        return;
    }
    const BYTE command = payload[0];
    if (command == MSM_CMD_JUMP && body == 1) {
        Answer(kJumpBoundMs, true);
    } else if (command == MSM_CMD_EFS_CLEAR && body == MSM_EFS_CLEAR_LEN) {
        Answer(EraseBoundMs(0x01700000));
    } else if (command == MSM_CMD_ERASE && body == MSM_ERASE_LEN) {
        auto word = [&](std::size_t at) {
            return static_cast<DWORD>(payload[at] | payload[at + 1] << 8 | payload[at + 2] << 16 |
                                      static_cast<DWORD>(payload[at + 3]) << 24);
        };
        Area area;
        area.length = word(5);
        area.start = word(9);
        area.erased = Answer(EraseBoundMs(area.start));
        m_takingData = area.erased && area.length > 0;
        m_block.clear();
        m_areas.push_back(area);
    } else {
        m_strays += strays;
    }
}

void AdversaryModem::TakeBlock() {
    Area& area = m_areas.back();
    const std::size_t index = area.blocks++;
    const std::size_t address = area.start + index * kBlock;
    // Only the area's part of the block counts; an area the image does not hold
    // can never be written as it should.
    const std::size_t areaEnd = area.start + std::size_t{area.length};
    const std::size_t inArea = address < areaEnd ? std::min<std::size_t>(kBlock, areaEnd - address) : 0;
    const bool equal = areaEnd <= m_image.size() &&
                       std::memcmp(m_block.data(), m_image.data() + address, inArea) == 0;
    m_block.clear();
    if (Answer(kBlockBoundMs, false, true)) {
        if (equal) ++area.acked;
        else area.corrupt = true;
    }
    if (area.blocks * kBlock >= area.length) m_takingData = false;
}

bool AdversaryModem::Answer(DWORD boundMs, bool lateIsSilent, bool block) {
    std::uint64_t fromMs = std::max(m_nowMs, m_busyUntilMs);
    BYTE move = 0, latency = 0;
    std::size_t blocksAfter = SIZE_MAX;
    if (block) {
        const Area& area = m_areas.back();
        blocksAfter = (area.length + kBlock - 1) / kBlock - area.blocks;
    }
    NextEntry(move, latency, blocksAfter);
    // The host's bound runs from the frame's write (now: the host writes at
    // the clock's time), not from when a busy modem takes it.
    const std::uint64_t deadlineMs = m_nowMs + boundMs;
    // After a duplicate a jump is never taken too late to be answered in its
    // bound: the host, a reply ahead, writes it while the modem still works on
    // the frame before, and a jump then left unanswered (or answered late, taken
    // for its repeat) cancels the reply too many. The modem finishes sooner.
    if (m_duplicated && lateIsSilent && fromMs > deadlineMs) {
        for (Reply& r : m_replies) r.atMs = std::min(r.atMs, m_nowMs);
        m_busyUntilMs = m_nowMs;
        fromMs = m_nowMs;
    }
    std::uint64_t atMs = fromMs + LatencyMs(latency, boundMs);
    // After a duplicate the modem answers everything (see m_duplicated): going
    // away is leaving every later frame unanswered.
    if (m_duplicated && move == kVanish) move = 0;
    if (move == kVanish) {
        m_goneAtMs = atMs;
        m_busyUntilMs = atMs;
        return false;
    }
    BYTE what = move & 7;
    bool lateJump = false;
    if (lateIsSilent && atMs > deadlineMs) {
        // After a duplicate the modem answers everything it can still answer
        // in time (see m_duplicated).
        if (m_duplicated && fromMs <= deadlineMs) {
            atMs = deadlineMs;
        } else {
            what = kSilent;
            lateJump = true;
        }
    }
    if (m_duplicated && what == kSilent && !lateJump) what = 0;
    // Nor, after a duplicate, does it answer past the host's bound: within the
    // host's bounds that is the same as leaving the frame unanswered.
    if (m_duplicated && atMs > deadlineMs && fromMs <= deadlineMs) atMs = deadlineMs;
    // After a duplicate a frame is not refused: its refusal is taken for the
    // next frame, and an erase the modem accepted but the host writes again on
    // that refusal reaches the modem as data: a reply too few.
    if (m_duplicated && !block && what == kRefuse) what = 0;
    if (what == kTwice) m_duplicated = true;
    const BYTE form = (move >> 3) & 7;
    const BYTE extra = move >> 6;
    // A jump's reply paused longer than the host's wait for a lone first byte
    // comes whole instead: the host closes the first piece as a reply of its
    // own and writes the jump again, and the rest, past the jump's bound, reads
    // as the repeat's reply (by order alone it cannot be told from one).
    if (lateIsSilent && what == kSplit && kSplitPauseMs[extra] > MSM_SECOND_BYTE_WAIT_MS) what = 0;
    if (what == kSilent) {
        m_busyUntilMs = fromMs;
        return false;
    }
    const BYTE code = what == kRefuse ? kRefusals[extra] : BYTE{ACK};
    std::vector<BYTE> reply = Encoded(code, what == kRefuse ? BYTE{kFramed} : form);
    // After a duplicate an acceptance right after an "OK" is not framed: the
    // host, a reply ahead, may read both in one burst, and an "OK" with a framed
    // ACK after it is one acceptance: a reply too few that cancels the reply too
    // many. A second "OK" is a reply of its own.
    if (m_duplicated && m_afterOk && code == ACK &&
        (reply.front() == MSM_FLAG || reply.front() == MSM_ALT_START))
        reply = Encoded(ACK, kOk);
    m_afterOk = reply.back() == 'K' || reply.back() == '\n';
    if (what == kSplit && reply.size() > 1) {
        Send({reply.begin(), reply.begin() + 1}, atMs);
        Send({reply.begin() + 1, reply.end()}, atMs + kSplitPauseMs[extra]);
    } else {
        Send(reply, atMs);
        if (what == kTwice) Send(reply, atMs + kDuplicateAfterMs);
    }
    return code == ACK;
}

void AdversaryModem::Send(const std::vector<BYTE>& bytes, std::uint64_t atMs) {
    for (const BYTE b : bytes) m_replies.push_back({atMs, b});
    m_busyUntilMs = atMs;
}

std::uint64_t AdversaryModem::LatencyMs(BYTE latency, DWORD boundMs) const {
    const std::uint64_t d = latency & 31;
    const std::uint64_t bound = boundMs;
    switch (latency >> 5) {
        case 0:
            return d;                         // at once
        case 1:
            return 20 + d;                    // a steady USB-serial delay
        case 2:
            return d * 10;
        case 3:
            return d * 100;                   // across the second-byte and jump bounds
        case 4:
            return bound / 2 + d * 10;        // past half the bound
        case 5:
            return bound > d ? bound - d : 0;  // as slow as the bound allows
        case 6:
            return bound + 1 + d * 10;        // just too late
        default:
            return 2 * bound + d * 1000;      // far beyond every bound
    }
}

bool AdversaryModem::Holds(DWORD start, DWORD length) const {
    for (auto it = m_areas.rbegin(); it != m_areas.rend(); ++it) {
        if (it->start != start) continue;
        const std::size_t blocks = (std::size_t{length} + kBlock - 1) / kBlock;
        return it->length == length && it->erased && !it->corrupt && it->blocks == blocks &&
               it->acked == blocks;
    }
    return false;
}

LinkWait AdversaryClock::WaitReadable(IByteLink& link, std::uint32_t boundMs) {
    const LinkWait now = link.WaitReadable(0);
    if (now != LinkWait::Timeout) return now;
    std::uint64_t atMs = 0;
    const std::uint64_t untilMs = m_modem.NowMs() + boundMs;
    if (m_modem.NextEventMs(atMs) && atMs <= untilMs) {
        if (atMs > m_modem.NowMs()) m_modem.Advance(atMs - m_modem.NowMs());
        return link.WaitReadable(0);
    }
    m_modem.Advance(boundMs);
    return LinkWait::Timeout;
}
