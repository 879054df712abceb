#pragma once
// A host written for the virtual phone's tests: opens bus entries as the real
// host would (raw mode, queued input kept), and speaks both protocols with its
// own packet builders, so that the phone is checked against an independent side.
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Every wait of the scripted host is bounded by this.
inline constexpr int kHostWaitMs = 5000;

// Waits (bounded) until `path` exists as an entry; false when it did not appear.
bool WaitForEntry(const std::string& path, int timeoutMs = kHostWaitMs);
// Waits (bounded) until `path` is gone.
bool WaitForNoEntry(const std::string& path, int timeoutMs = kHostWaitMs);

class HostLink {
public:
    HostLink() = default;
    ~HostLink() { Close(); }
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    bool Open(const std::string& path);
    // The bound of reads that are given none (kHostWaitMs unless set).
    void SetWait(int ms) { m_waitMs = ms; }
    void Close();
    // Discards both queues, as the host does when it opens a COM port.
    void Purge();
    bool Write(const Bytes& data);
    // What is queued once at least one byte is, up to max; empty after the bound
    // or when the link is gone.
    Bytes ReadSome(std::size_t max, int timeoutMs = -1);
    // Exactly n bytes, or fewer when the bound passed or the link went away.
    Bytes ReadExact(std::size_t n, int timeoutMs = -1);
    // True when the phone's side has hung up (end of link) within the bound.
    bool WaitGone(int timeoutMs = kHostWaitMs);

private:
    int m_fd = -1;
    int m_waitMs = kHostWaitMs;
};

// Boot-loader packets.
Bytes Command(std::uint32_t cmd, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0,
              std::size_t size = 12);
std::uint32_t Le32(const Bytes& b, std::size_t at);

// The host's side of the exchanges, written from the protocol; each returns
// false at the first missing answer.
bool HostGreet(HostLink& link);
bool HostEboot(HostLink& link, const Bytes& image, std::uint32_t nandMask = 0);
bool HostOs(HostLink& link, const Bytes& image);

// Modem frames: FCS-16 (table-free), escaped frame with pad, and the commands.
std::uint16_t HostFcs(const Bytes& payload);
Bytes HostFrame(const Bytes& payload);
Bytes JumpFrame();
Bytes EfsClearFrame();
Bytes EraseFrame(std::uint32_t start, std::uint32_t length);
// The reply code as the host picks it out: "OK" counts as 0x02, a leading 0x7E
// or 0x7F is skipped. 0 when nothing came.
std::uint8_t ReplyCode(const Bytes& reply);
// Writes and collects the reply (bounded); returns its code.
std::uint8_t Exchange(HostLink& link, const Bytes& frame);
