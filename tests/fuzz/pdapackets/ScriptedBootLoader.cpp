/*
 * Plays the phone's end of the link: reads hand out scripted bytes, and a write that breaks the
 * packet rules traps. WaitReadable refills the queue through Arrive, one arrival at a time, and
 * Read only drains it, so a host that never waits gets nothing. Write picks a checker by exact
 * packet size. The data checkers compare pieces with the image at a running offset, while commands
 * and EBOOT packets are logged beside the first byte of the latest read, which lets a caller see
 * what the host had been told before it sent each one.
 */
#include "ScriptedBootLoader.h"

#include <algorithm>

#include "pdalink/PdaProtocol.h"

namespace {

[[noreturn]] void Breach() { __builtin_trap(); }

bool AllZero(const BYTE* from, const BYTE* to) {
    return std::all_of(from, to, [](BYTE b) { return b == 0; });
}

}  // namespace

// The script and both images are held by pointer and reference, not copied, so the caller must
// keep them alive as long as this object.
ScriptedBootLoader::ScriptedBootLoader(const BYTE* script, std::size_t size,
                                       const std::vector<BYTE>& eboot, const std::vector<BYTE>& os)
    : m_script(script), m_left(size), m_eboot(eboot), m_os(os) {}

bool ScriptedBootLoader::Arrive() {
    if (!m_queue.empty()) return true;
    if (m_left == 0) {
        m_gone = true;  // the end of the script: the phone is gone
        return false;
    }
    // The length byte is itself part of m_left, hence the minus 1. With 05 AA BB left, n is min(5,
    // 2) = 2, both bytes are queued and m_left falls to 0; the next call on an empty queue then
    // ends the link.
    const std::size_t n = std::min<std::size_t>(m_script[0], m_left - 1);
    m_queue.insert(m_queue.end(), m_script + 1, m_script + 1 + n);
    m_script += 1 + n;
    m_left -= 1 + n;
    // An arrival of nothing is a read bound passing.
    return !m_queue.empty();
}

LinkWait ScriptedBootLoader::WaitReadable(int) {
    if (m_closed) return LinkWait::Gone;
    if (!m_queue.empty()) return LinkWait::Ready;
    if (Arrive()) return LinkWait::Ready;
    // Arrive fails both for an empty arrival and for a finished script; m_gone tells the two
    // apart.
    return m_gone ? LinkWait::Gone : LinkWait::Timeout;
}

long ScriptedBootLoader::Queued() {
    // An open link with nothing queued gives 0; -1 is kept for one that is closed or gone.
    if (m_closed || (m_gone && m_queue.empty())) return -1;
    return static_cast<long>(m_queue.size());
}

long ScriptedBootLoader::Read(void* buffer, std::size_t max) {
    if (m_closed || (m_gone && m_queue.empty())) return -1;
    const std::size_t n = std::min(max, m_queue.size());
    auto* out = static_cast<BYTE*>(buffer);
    std::copy_n(m_queue.begin(), n, out);
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
    // An empty read leaves the earlier byte in place, so the log keeps naming the last byte the
    // host could act on.
    if (n > 0) m_lastFirst = out[0];
    return static_cast<long>(n);
}

std::size_t ScriptedBootLoader::Write(const void* data, std::size_t count, int) {
    // A downloader whose run has ended (its link closed) sends nothing more.
    if (m_closed) Breach();
    // Writing to a phone that has gone is no breach, since the host may not have noticed yet; the
    // packet is neither checked nor logged.
    if (m_gone) return 0;
    const auto* packet = static_cast<const BYTE*>(data);
    switch (count) {
        case PDA_CMD_SIZE:
        case PDA_EBOOT_END_SIZE:
            CheckCommand(packet, count);
            break;
        case PDA_PACKET_SIZE:
            if (GetDword(packet) != PDA_CMD_EBOOT_DATA) Breach();
            CheckEbootData(packet);
            break;
        case OS_PACKET_SIZE:
            CheckOsData(packet);
            break;
        default:
            Breach();  // packet sizes are exact
    }
    return count;
}

void ScriptedBootLoader::CheckCommand(const BYTE* packet, std::size_t count) {
    const DWORD cmd = GetDword(packet);
    // Both sides must agree: the end command has its own size, and no other command may use that
    // size.
    if ((cmd == PDA_CMD_EBOOT_END) != (count == PDA_EBOOT_END_SIZE)) Breach();
    if (cmd == PDA_CMD_EBOOT_END && !AllZero(packet + 4, packet + count)) Breach();
    switch (cmd) {
        case PDA_CMD_EBOOT_BEGIN:
            if (GetDword(packet + 4) != m_eboot.size()) Breach();
            break;
        case PDA_CMD_OS_BEGIN:
            if (GetDword(packet + 4) != m_os.size()) Breach();
            break;
        case PDA_CMD_EBOOT_END:
            // Only once every EBOOT byte has gone out.
            if (m_ebootSent != m_eboot.size()) Breach();
            break;
        case PDA_CMD_PHONE_MODE:
        case PDA_CMD_COMPLETE:
        case PDA_CMD_NEXT_IMAGE:
        case PDA_CMD_POLL:
        case PDA_CMD_HELLO:
        case PDA_CMD_SYNC:
            break;
        default:
            Breach();
    }
    // Both lists grow together here and in CheckEbootData, so one index names a command and the
    // byte read before it.
    m_commands.push_back(cmd);
    m_firstBefore.push_back(m_lastFirst);
}

void ScriptedBootLoader::CheckEbootData(const BYTE* packet) {
    if (GetDword(packet + 4) != m_eboot.size() || GetDword(packet + 8) != 0) Breach();
    const std::size_t piece = std::min(PDA_EBOOT_PIECE, m_eboot.size() - m_ebootSent);
    const BYTE* data = packet + PDA_EBOOT_DATA_OFFSET;
    // An image of 0 bytes goes as one empty piece; nothing is sent past the end.
    if (piece == 0 && !(m_eboot.empty() && m_ebootSent == 0)) Breach();
    // Comparing at m_ebootSent makes this the next piece in order, not just some part of the
    // image.
    if (!std::equal(data, data + piece, m_eboot.begin() + static_cast<std::ptrdiff_t>(m_ebootSent)))
        Breach();
    // The rest of a short last piece must be zero, so no bytes of an earlier packet may linger
    // there.
    if (!AllZero(data + piece, packet + PDA_PACKET_SIZE)) Breach();
    m_ebootSent += piece;
    m_commands.push_back(PDA_CMD_EBOOT_DATA);
    m_firstBefore.push_back(m_lastFirst);
}

void ScriptedBootLoader::CheckOsData(const BYTE* packet) {
    if (packet[0] != OS_DATA_TAG || !AllZero(packet + 1, packet + OS_DATA_OFFSET)) Breach();
    const BYTE* data = packet + OS_DATA_OFFSET;
    const BYTE* end = packet + OS_PACKET_SIZE;
    // Image bytes are never zero (see the fuzz target): the piece is what the
    // packet carries up to its zero padding, and must be the image's next bytes.
    const auto piece = static_cast<std::size_t>(std::find(data, end, BYTE{0}) - data);
    // This must come before the comparison, which would otherwise run past the end of m_os.
    if (piece > m_os.size() - m_osSent) Breach();
    if (!std::equal(data, data + piece, m_os.begin() + static_cast<std::ptrdiff_t>(m_osSent)))
        Breach();
    // Nothing is logged for OS data, as these packets carry a tag and no command code.
    m_osSent += piece;
}
