#include "phonesim/ModemAgent.h"

#include <algorithm>
#include <cstdio>

using namespace modem;

namespace {

constexpr DWORD kToImageEnd = 0xFFFFFFFF;

std::string EraseName(DWORD start, DWORD length) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "ERASE 0x%08X 0x%08X", start, length);
    return buf;
}

// Merges a command into the last step when the names are equal, so three jumps in a row become one
// step with count 3. The recorded and the expected sequence are both built here, which lets Checks
// compare them step by step. A count of 0 adds nothing.
void Append(std::vector<SimCommand>& seq, const std::string& what, unsigned count = 1) {
    if (count == 0) return;
    if (!seq.empty() && seq.back().what == what) {
        seq.back().count += count;
    } else {
        seq.push_back({what, count});
    }
}

// Rounds up, so 1025 bytes take two blocks. The sum is made in 64 bits because a length near
// 0xFFFFFFFF would wrap in 32.
std::uint64_t BlocksFor(DWORD length) {
    return (static_cast<std::uint64_t>(length) + BLOCK - 1) / BLOCK;
}

// The length the host erases and writes for an area, or nullopt when the image
// does not reach the area.
std::optional<DWORD> AreaLength(const ModemArea& area, std::uint64_t imageSize) {
    if (area.length != kToImageEnd) return area.length;
    if (imageSize <= area.start) return std::nullopt;
    return static_cast<DWORD>(imageSize - area.start);
}

}  // namespace

// The order matters: ExpectedModemSequence walks the list from the front and stops after two
// entries without a boot update. The first entry has length 0 because it is cleared by its own
// command, not erased by range.
const std::vector<ModemArea>& ModemAreas() {
    static const std::vector<ModemArea> areas = {
        {"EFS", 0x01700000, 0},
        {"CODE", 0x00380000, kToImageEnd},
        {"BOOT", 0x00000000, 0x4000},
        {"QCSBLHD", 0x00004000, 0x4000},
        {"QCSBL", 0x00040000, 0x10000},
        {"OEMSBL", 0x00100000, 0x30000},
        {"SECDLOAD", 0x00280000, 0x40000},
    };
    return areas;
}

std::vector<SimCommand> ExpectedModemSequence(std::uint64_t imageSize, bool bootUpdate,
                                              bool efsClear, unsigned wakeJumps) {
    std::vector<SimCommand> seq;
    // The host's two wake-up jumps (it waits for their replies, or their bound,
    // before its first acknowledged jump), then that jump again while the agent
    // takes jumps as wake-up.
    constexpr unsigned kHostWakeJumps = 2;
    Append(seq, "JUMP", std::max(kHostWakeJumps, wakeJumps));
    const auto& areas = ModemAreas();
    const std::size_t count = bootUpdate ? areas.size() : 2;
    for (std::size_t i = 0; i < count; ++i) {
        // This jump merges with the wake-up jumps before it: with wakeJumps at 2 or less the
        // sequence opens with 3 jumps, with 5 it opens with 6. Without an EFS clear the next
        // area's jump joins them too.
        Append(seq, "JUMP");
        if (i == 0) {
            if (efsClear) Append(seq, "EFS_CLEAR");
            continue;
        }
        // An image that ends before the area still gives an erase step, with length 0 and no BLOCK
        // step after it.
        const DWORD length = AreaLength(areas[i], imageSize).value_or(0);
        Append(seq, EraseName(areas[i].start, length));
        Append(seq, "BLOCK", static_cast<unsigned>(BlocksFor(length)));
    }
    return seq;
}

ModemAgent::ModemAgent(SimSession& session, SimPty& pty) : m_session(session), m_pty(pty) {}

void ModemAgent::Command(const std::string& what) {
    Append(m_sequence, what);
    m_session.Command(what);
}

void ModemAgent::EndWith(SimPty::Rx rx) {
    m_ended = true;
    m_end = rx == SimPty::Rx::HostClosed ? SimLinkEnd::HostClosed
            : rx == SimPty::Rx::Woken    ? SimLinkEnd::Woken
                                         : SimLinkEnd::Failed;
}

SimLinkEnd ModemAgent::Run() {
    if (m_session.cfg.replyLatencyMs > 0) {
        m_line = std::make_unique<SimReplyLine>(m_pty, m_session.cfg.replyLatencyMs);
    }
    std::vector<BYTE> wire;
    // m_ended can also be set inside HandleFrame, when an answer fails or the session unplugs the
    // link; m_end then already holds the reason.
    while (!m_ended) {
        const SimPty::Rx rx = ReadFrame(wire);
        if (rx != SimPty::Rx::Ok) {
            EndWith(rx);
            break;
        }
        HandleFrame(wire);
    }
    // Replies still on their way are dropped with the link.
    if (m_line) m_line->Stop();
    return m_end;
}

// With a latency line, true means the reply was queued, not that it was delivered. A line that has
// already failed is reported at the next call.
bool ModemAgent::Send(const std::vector<BYTE>& reply) {
    m_session.Wire(SimLink::Com, false, reply.data(), reply.size());
    if (m_line) {
        if (m_line->Failed()) return false;
        m_line->Send(reply);
        return true;
    }
    return m_pty.Write(reply.data(), reply.size());
}

void ModemAgent::CheckNothingOwed(const std::string& what) {
    // Without a latency line each reply is written before the next frame is read, so none can be
    // owed.
    if (!m_line) return;
    const std::size_t owed = m_line->Pending();
    if (owed == 0) return;
    m_session.Violation(what + " written while " + std::to_string(owed) +
                        (owed == 1 ? " reply was" : " replies were") + " still owed to the host");
}

// Skips to an opening flag, then collects bytes up to the closing one; wire keeps both flags. The
// pad state lives in members because the pad byte arrives after the frame has been returned, at
// the start of the next call.
SimPty::Rx ModemAgent::ReadFrame(std::vector<BYTE>& wire) {
    std::size_t stray = 0;
    BYTE b = 0;
    for (;;) {
        const SimPty::Rx rx = m_pty.ReadExact(&b, 1);
        if (rx != SimPty::Rx::Ok) return rx;
        if (m_padDue) {
            m_padDue = false;
            if (b == PAD) {
                m_session.Wire(SimLink::Com, true, &b, 1);
                continue;
            }
            // The byte is not dropped: it goes on to the flag test below, since it may open the
            // next frame.
            m_session.Error("no pad byte after a frame of " + std::to_string(m_padFrameLength) +
                            " bytes");
        }
        if (b == FLAG) break;
        // Only the first stray byte of a call is reported, so a burst of noise gives one error.
        if (stray++ == 0) m_session.Error("byte outside a frame");
    }
    for (;;) {
        wire.assign(1, FLAG);
        for (;;) {
            const SimPty::Rx rx = m_pty.ReadExact(&b, 1);
            if (rx != SimPty::Rx::Ok) return rx;
            wire.push_back(b);
            if (b == FLAG) break;
        }
        if (wire.size() > 2) break;
        // Two flags in a row: the second opens the frame.
    }
    m_session.Wire(SimLink::Com, true, wire.data(), wire.size());
    // The length counts both flags and the bytes as they came over the wire, not the decoded
    // payload.
    if (wire.size() % PAD_EVERY == 0) {
        m_padDue = true;
        m_padFrameLength = wire.size();
    }
    return SimPty::Rx::Ok;
}

// Asks the session what becomes of this answer before sending it. A silenced answer still returns
// true, because the link goes on; false is returned with m_ended and m_end already set. m_lastNak
// is cleared on each call, so it speaks for the latest answer alone.
bool ModemAgent::Reply(SimStep step, BYTE code) {
    m_lastNak = false;
    switch (m_session.Answer(step)) {
        case SimSession::Gate::Silent:
            return true;
        case SimSession::Gate::Unplug:
            m_end = SimLinkEnd::Unplugged;
            m_ended = true;
            return false;
        case SimSession::Gate::Nak:
            code = m_session.cfg.nakCode;
            m_lastNak = true;
            break;
        case SimSession::Gate::Send:
            break;
    }
    if (Send(BuildReply(m_session.cfg.replyForm, code))) return true;
    m_end = SimLinkEnd::HostClosed;
    m_ended = true;
    return false;
}

void ModemAgent::HandleFrame(const std::vector<BYTE>& wire) {
    // Strips the two flags. ReadFrame returns frames longer than 2 bytes, so at least one byte is
    // left to decode.
    const DecodedFrame frame = DecodeFrame(wire.data() + 1, wire.size() - 2);
    for (const std::string& p : frame.problems) m_session.Error("modem frame: " + p);
    if (!frame.fcsOk || frame.payload.empty()) {
        Command("BAD_FRAME");
        m_session.Error(frame.payload.empty() ? "modem frame without payload"
                                              : "modem frame with a wrong FCS");
        // Sent without Reply, so a damaged frame does not use up an answer of any step and is not
        // subject to the session's gate.
        if (!Send(BuildReply(m_session.cfg.replyForm, NAK_BAD_FCS))) {
            EndWith(SimPty::Rx::HostClosed);
        }
        return;
    }
    const std::vector<BYTE>& p = frame.payload;
    switch (p[0]) {
        case CMD_JUMP:
            Command("JUMP");
            if (p.size() != 1)
                m_session.Error("jump frame of " + std::to_string(p.size()) + " bytes");
            ++m_jumps;
            m_session.Update([&](PhoneSimReport& r) { r.jumps = m_jumps; });
            // The first wakeJumps jumps are counted but get no answer: with 2 configured, the
            // third is the first one answered.
            if (m_jumps > m_session.cfg.wakeJumps) Reply(SimStep::Jump);
            return;
        case CMD_EFS_CLEAR:
            Command("EFS_CLEAR");
            CheckNothingOwed("EFS clear");
            if (p.size() != COMMAND_LEN) {
                m_session.Error("EFS clear frame of " + std::to_string(p.size()) + " bytes");
            }
            for (std::size_t i = 1; i < p.size(); ++i) {
                if (p[i] != 0) {
                    m_session.Error("EFS clear: byte " + std::to_string(i) + " is not zero");
                    break;
                }
            }
            m_efsCleared = true;
            m_session.Update([](PhoneSimReport& r) { r.efsCleared = true; });
            Reply(SimStep::EfsClear);
            return;
        case CMD_ERASE: {
            if (p.size() != COMMAND_LEN) {
                Command("ERASE ?");
                m_session.Error("erase frame of " + std::to_string(p.size()) + " bytes");
                Reply(SimStep::Erase, m_session.cfg.nakCode);
                return;
            }
            if (SimGetLe32(p.data() + 1) != 0) m_session.Error("erase: bytes 1-4 are not zero");
            // The frame carries the length at byte 5 and the start at byte 9, the reverse of the
            // parameter order.
            OnErase(SimGetLe32(p.data() + 9), SimGetLe32(p.data() + 5));
            return;
        }
        default: {
            char what[32];
            std::snprintf(what, sizeof what, "MODEM command 0x%02X", p[0]);
            Command(what);
            m_session.Error(std::string("unknown ") + what);
            // An unknown command has no step of its own, so its refusal counts as an answer to a
            // jump.
            Reply(SimStep::Jump, m_session.cfg.nakCode);
            return;
        }
    }
}

// Records the erase even when its area or length is wrong, so that it shows in the report and
// fails its check. The session's report gets its area at the same time as m_areas, which lets
// ReceiveBlocks use one index for both.
void ModemAgent::OnErase(DWORD start, DWORD length) {
    Command(EraseName(start, length));
    CheckNothingOwed(EraseName(start, length));
    SimArea area;
    area.name = "?";
    area.start = start;
    area.length = length;
    area.blocksExpected = static_cast<unsigned>(BlocksFor(length));
    bool lengthOk = false;
    const ImageRef& image = m_session.cfg.phoneImage;
    for (const ModemArea& known : ModemAreas()) {
        // An area of length 0 is not erased by range, so a start that matches it still ends as an
        // unknown area.
        if (known.start != start || known.length == 0) continue;
        area.name = known.name;
        if (known.length != kToImageEnd) {
            lengthOk = length == known.length;
        } else {
            // Without an image the end is unknown, so any length passes for an area that runs to
            // it.
            lengthOk = image.Empty() || AreaLength(known, image.Size()) == length;
        }
        if (!lengthOk) m_session.Error("erase of the " + area.name + " area: wrong length");
    }
    if (area.name == "?") m_session.Error(EraseName(start, length) + ": no such area");
    m_areas.push_back(area);
    m_areaLengthOk.push_back(lengthOk);
    m_session.Update([&](PhoneSimReport& r) { r.areas.push_back(area); });
    if (!Reply(SimStep::Erase)) return;
    // The blocks follow whatever the answer was: the host writes them anyway.
    if (length > 0) ReceiveBlocks(m_areas.size() - 1, BlocksFor(length));
}

void ModemAgent::ReceiveBlocks(std::size_t areaIndex, std::uint64_t count) {
    m_inBlocks = true;
    std::vector<BYTE> block(BLOCK), expected(BLOCK);
    SimArea& area = m_areas[areaIndex];
    const ImageRef& image = m_session.cfg.phoneImage;
    for (std::uint64_t i = 0; i < count && !m_ended; ++i) {
        const SimPty::Rx rx = m_pty.ReadExact(block.data(), BLOCK);
        if (rx != SimPty::Rx::Ok) {
            EndWith(rx);
            break;
        }
        m_session.Wire(SimLink::Com, true, block.data(), BLOCK);
        Command("BLOCK");
        CheckNothingOwed("block " + std::to_string(i) + " of the " + area.name + " area");
        ++area.blocksReceived;
        const std::uint64_t offset = static_cast<std::uint64_t>(area.start) + i * BLOCK;
        // Only the area is compared: what the last block carries past the
        // area's end is not the modem's (a user upgrader's file goes on with its
        // package trailer there).
        const std::uint64_t areaEnd = static_cast<std::uint64_t>(area.start) + area.length;
        const auto inArea =
            static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, areaEnd - offset));
        if (!image.Empty() && image.ReadAt(offset, expected.data(), BLOCK) &&
            std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(inArea),
                       expected.begin())) {
            ++area.blocksMatching;
        }
        m_session.Update([&](PhoneSimReport& r) {
            if (areaIndex < r.areas.size()) r.areas[areaIndex] = area;
        });
        if (!Reply(SimStep::Block)) break;
        // A refused block ends the area: the host gives it up and closes the port.
        if (m_lastNak) {
            ++area.blocksRefused;
            m_session.Update([&](PhoneSimReport& r) {
                if (areaIndex < r.areas.size()) r.areas[areaIndex] = area;
            });
            break;
        }
    }
    m_inBlocks = false;
}

std::vector<SimCheck> ModemAgent::Checks() const {
    std::vector<SimCheck> checks;
    const PhoneSimConfig& cfg = m_session.cfg;
    if (!cfg.phoneImage.Empty()) {
        for (std::size_t i = 0; i < m_areas.size(); ++i) {
            const SimArea& a = m_areas[i];
            SimCheck c;
            c.name = a.name + " area";
            // A refused block fails the area even if its bytes were equal, and so does an area cut
            // short by the end of the link.
            c.passed = m_areaLengthOk[i] && a.blocksReceived == a.blocksExpected &&
                       a.blocksMatching == a.blocksReceived && a.blocksRefused == 0;
            c.detail =
                std::to_string(a.blocksReceived) + " of " + std::to_string(a.blocksExpected) +
                " blocks, " + std::to_string(a.blocksMatching) + " equal" +
                (a.blocksRefused ? ", " + std::to_string(a.blocksRefused) + " refused" : "") +
                (m_areaLengthOk[i] ? "" : ", wrong erase length");
            checks.push_back(c);
        }
        // The loop above judges just the areas that were erased, so a host that never wrote CODE
        // would otherwise leave no failed check.
        bool codeSeen = false;
        for (const SimArea& a : m_areas) codeSeen = codeSeen || a.name == "CODE";
        if (!codeSeen) checks.push_back({"CODE area", false, "not written"});
    }
    if (cfg.expectEfsClear) {
        SimCheck c;
        c.name = "EFS clear";
        c.passed = m_efsCleared == *cfg.expectEfsClear;
        c.detail = m_efsCleared ? "received" : "not received";
        checks.push_back(c);
    }
    // A fault that fired changes what the host sends, so the sequence is compared only without
    // one, and only when both expectations are set.
    if (!cfg.phoneImage.Empty() && cfg.expectBootUpdate && cfg.expectEfsClear &&
        !m_session.FaultFired()) {
        const std::vector<SimCommand> expected = ExpectedModemSequence(
            cfg.phoneImage.Size(), *cfg.expectBootUpdate, *cfg.expectEfsClear, cfg.wakeJumps);
        SimCheck c;
        c.name = "modem sequence";
        c.passed = expected.size() == m_sequence.size();
        // c.passed starts as the equality of the sizes, so the index stays within both lists, and
        // the loop stops at the first step that differs.
        for (std::size_t i = 0; c.passed && i < expected.size(); ++i) {
            if (expected[i].what != m_sequence[i].what ||
                expected[i].count != m_sequence[i].count) {
                c.passed = false;
                c.detail = "step " + std::to_string(i) + ": " + m_sequence[i].what + " x" +
                           std::to_string(m_sequence[i].count) + ", expected " + expected[i].what +
                           " x" + std::to_string(expected[i].count);
            }
        }
        // The detail is still empty here only when the step counts differ, since a differing step
        // has written its own.
        if (!c.passed && c.detail.empty()) {
            c.detail = std::to_string(m_sequence.size()) + " steps, expected " +
                       std::to_string(expected.size());
        }
        checks.push_back(c);
    }
    return checks;
}
