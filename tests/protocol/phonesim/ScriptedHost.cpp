/*
 * Implements the host's side of the protocol: waiting for bus entries, raw terminal input and
 * output, the USB command exchanges and the framed modem messages. HostLink bounds its waits with
 * poll, so a silent phone ends in a short or empty result instead of a hang. HostGreet comes first
 * on the USB link, then HostEboot and HostOs, which both end by polling for a status. The frame
 * builders pass their payload through HostFrame, and Exchange sends such a frame and reduces the
 * answer to one code.
 */
#include "ScriptedHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr int kEntryPollMs = 2;  // how often an entry's appearance is looked at

// lstat examines the entry itself, so a link counts as present even when its target is gone.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The time is counted in sleep steps, not by a clock, so the real wait can be somewhat longer. The
// condition is tested at least once, even with a negative timeout, and once more after the last
// sleep.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += kEntryPollMs) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kEntryPollMs));
    }
    return pred();
}

}  // namespace

bool WaitForEntry(const std::string& path, int timeoutMs) {
    return WaitUntil([&] { return Exists(path); }, timeoutMs);
}

bool WaitForNoEntry(const std::string& path, int timeoutMs) {
    return WaitUntil([&] { return !Exists(path); }, timeoutMs);
}

bool HostLink::Open(const std::string& path) {
    Close();
    // O_NONBLOCK leaves the waiting to poll and its timeout; O_NOCTTY keeps the terminal from
    // becoming the test's controlling terminal.
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return false;
    // Raw mode stops the terminal layer from echoing, translating or line-buffering the binary
    // data.
    termios tio{};
    ::tcgetattr(m_fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_fd, TCSANOW, &tio);  // TCSANOW: queued input is kept
    return true;
}

void HostLink::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void HostLink::Purge() { ::tcflush(m_fd, TCIOFLUSH); }

bool HostLink::Write(const Bytes& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A full buffer or an interrupted call is no failure: wait until there is room, then go on
        // from `done`. The bound here is kHostWaitMs for each wait, not m_waitMs.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, kHostWaitMs) <= 0 || (p.revents & (POLLHUP | POLLERR))) return false;
    }
    return true;
}

// Returns whatever one read delivers, up to `max`. An empty result can mean a timeout, a hang-up
// or a read error; a negative timeout selects the link's own wait.
Bytes HostLink::ReadSome(std::size_t max, int timeoutMs) {
    Bytes out(max);
    if (timeoutMs < 0) timeoutMs = m_waitMs;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return {};
    const ssize_t n = ::read(m_fd, out.data(), max);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The timeout applies to each part, so the whole read may take longer. On a stall the bytes
// gathered so far are returned, and callers must check the size.
Bytes HostLink::ReadExact(std::size_t n, int timeoutMs) {
    Bytes out;
    while (out.size() < n) {
        const Bytes part = ReadSome(n - out.size(), timeoutMs);
        if (part.empty()) break;
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Input still arriving is read and dropped until the other side hangs up. Each arrival restarts
// the timeout.
bool HostLink::WaitGone(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        if (p.revents & (POLLHUP | POLLERR)) return true;
        std::uint8_t b[256];
        const ssize_t n = ::read(m_fd, b, sizeof b);
        // End of file and EIO are both how a terminal read can report that the other side has
        // closed; EAGAIN just leads back to poll.
        if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
}

// Three little-endian words, then zeros up to `size`, which must be at least 12. For arg1 =
// 0x00381388, bytes 4 to 7 are 88 13 38 00.
Bytes Command(std::uint32_t cmd, std::uint32_t arg1, std::uint32_t arg2, std::size_t size) {
    Bytes b(size, 0);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<std::uint8_t>(cmd >> (8 * i));
        b[4 + i] = static_cast<std::uint8_t>(arg1 >> (8 * i));
        b[8 + i] = static_cast<std::uint8_t>(arg2 >> (8 * i));
    }
    return b;
}

// Needs four bytes from `at` on. The top byte is widened to unsigned first, as shifting it as an
// int could reach the sign bit.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

bool HostGreet(HostLink& link) {
    const Bytes hello = link.ReadExact(12);
    if (hello.size() != 12 || hello[0] != 10) return false;
    return link.Write(Command(16)) && link.Write(Command(27));
}

bool HostEboot(HostLink& link, const Bytes& image, std::uint32_t nandMask) {
    const auto len = static_cast<std::uint32_t>(image.size());
    link.Write(Command(12, len, nandMask));
    if (link.ReadExact(12).size() != 12) return false;
    link.Write(Command(26, len, nandMask));
    std::size_t sent = 0;
    // Each packet waits for a 12-byte message from the phone. Packets are always 1012 bytes, so a
    // short piece is followed by zeros, and the true length travels in arg1.
    do {
        if (link.ReadExact(12).size() != 12) return false;
        const std::size_t piece = std::min<std::size_t>(1000, image.size() - sent);
        Bytes packet = Command(50, len, 0, 1012);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(sent), piece, packet.begin() + 12);
        link.Write(packet);
        sent += piece;
    } while (sent < image.size());
    if (link.ReadExact(12).size() != 12) return false;
    link.Write(Command(17, 0, 0, 100));
    // Command 26 asks for the status again until it begins with 15, at most 100 times.
    for (int polls = 0; polls < 100; ++polls) {
        const Bytes st = link.ReadExact(12);
        if (st.size() != 12) return false;
        if (st[0] == 15) return true;
        link.Write(Command(26));
    }
    return false;
}

bool HostOs(HostLink& link, const Bytes& image) {
    const auto len = static_cast<std::uint32_t>(image.size());
    link.Write(Command(13, len));
    std::uint32_t sent = 0;
    // Sends one packet, 16 header bytes and up to 1008 of data, and waits for a 4-byte answer
    // whose content is not examined. It advances `sent` itself, so callers must work out the piece
    // beforehand.
    auto sendPiece = [&](std::uint32_t piece) {
        Bytes packet(1024, 0);
        packet[0] = 1;
        std::copy_n(image.begin() + sent, piece, packet.begin() + 16);
        sent += piece;
        return link.Write(packet) && link.ReadExact(4).size() == 4;
    };
    for (;;) {
        // ReadSome, not ReadExact, because the length tells the messages apart: fewer than 16
        // bytes is a status to poll on, 16 is a request.
        const Bytes req = link.ReadSome(16);
        if (req.empty()) return false;
        if (req.size() < 16) {
            link.Write(Command(26));
            continue;
        }
        if (Le32(req, 0) != 1) continue;
        std::uint32_t remaining = Le32(req, 8);
        // A request for 3000 bytes gives 1008 and 1008 here and 984 below; one for exactly 1008
        // skips the loop. When the image runs out inside the loop, the call below sends an empty
        // packet.
        while (remaining > 1008 && sent < len) {
            const std::uint32_t piece = std::min<std::uint32_t>(1008, len - sent);
            remaining -= piece;
            if (!sendPiece(piece)) return false;
        }
        if (!sendPiece(std::min(len - sent, remaining))) return false;
        if (sent == len) break;
    }
    for (int polls = 0; polls < 100; ++polls) {
        const Bytes st = link.ReadExact(12);
        if (st.size() != 12) return false;
        if (st[0] == 18) return true;
        link.Write(Command(26));
    }
    return false;
}

// The CRC-16 of HDLC and X.25, lowest bit first: start at 0xFFFF, complement at the end. The ASCII
// digits 123456789 give 0x906E.
std::uint16_t HostFcs(const Bytes& payload) {
    std::uint16_t fcs = 0xFFFF;
    for (const std::uint8_t byte : payload) {
        fcs ^= byte;
        for (int i = 0; i < 8; ++i) fcs = (fcs & 1) ? (fcs >> 1) ^ 0x8408 : fcs >> 1;
    }
    return static_cast<std::uint16_t>(~fcs);
}

Bytes HostFrame(const Bytes& payload) {
    Bytes out{0x7E};
    auto put = [&](std::uint8_t b) {
        // 0x7E marks the frame's ends, so inside it is sent as 7D 5E. The checksum bytes, low one
        // first, take the same path, since they can hold these values too.
        if (b == 0x7D || b == 0x7E || b == 0x7F) {
            out.push_back(0x7D);
            out.push_back(b ^ 0x20);
        } else {
            out.push_back(b);
        }
    };
    for (const std::uint8_t b : payload) put(b);
    const std::uint16_t fcs = HostFcs(payload);
    put(fcs & 0xFF);
    put(fcs >> 8);
    out.push_back(0x7E);
    // The length tested includes escapes and both flags: a frame of 64 bytes goes out as 65.
    if (out.size() % 64 == 0) out.push_back(0);
    return out;
}

Bytes JumpFrame() { return HostFrame({0xA0}); }

Bytes EfsClearFrame() {
    Bytes p(13, 0);
    p[0] = 0xE0;
    return HostFrame(p);
}

// Length comes before start in the payload, the reverse of the parameter order; bytes 1 to 4 stay
// zero.
Bytes EraseFrame(std::uint32_t start, std::uint32_t length) {
    Bytes p(13, 0);
    p[0] = 0xEF;
    for (int i = 0; i < 4; ++i) {
        p[5 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        p[9 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    }
    return HostFrame(p);
}

// The text "OK" counts as the positive code 0x02. After a leading 0x7E or 0x7F the code is the
// second byte, otherwise the first; an empty reply gives 0.
std::uint8_t ReplyCode(const Bytes& reply) {
    if (reply.empty()) return 0;
    if (reply.size() >= 2 && reply[0] == 'O' && reply[1] == 'K') return 0x02;
    if ((reply[0] == 0x7E || reply[0] == 0x7F) && reply.size() >= 2) return reply[1];
    return reply[0];
}

// A failed write gives 0xA1, distinct from 0x02 and from the 0 of an empty reply. Only the first
// chunk that arrives is judged.
std::uint8_t Exchange(HostLink& link, const Bytes& frame) {
    if (!link.Write(frame)) return 0xA1;
    return ReplyCode(link.ReadSome(1024));
}
