#pragma once
// A tty node held exclusively: the download interface of a boot loader (a
// pseudo-terminal in the virtual bus) or a USB-serial COM port. Non-blocking
// descriptor in raw mode; waits are bounded polls that also end at once when
// the link hangs up or when another thread closes the tty.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/ByteLink.h"

enum class TtyOpenResult {
    Ok,
    Missing,  // no such node (or no device behind it)
    Busy,     // held exclusively by another opener (the sharing violation)
    Failed,   // any other failure (permissions, not a tty, …)
};

using TtyWait = LinkWait;

class Tty final : public IByteLink {
public:
    Tty() = default;
    ~Tty() override;
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    // Opens `path` read/write, without becoming its controlling terminal,
    // non-blocking, exclusive (TIOCEXCL and flock, since root passes TIOCEXCL)
    // and in raw mode. Queued input is kept. An open Tty is closed first.
    TtyOpenResult Open(const std::string& path);
    // Takes over an already open descriptor (for example a pseudo-terminal's
    // master side); made non-blocking, not locked, termios untouched.
    bool Adopt(int fd);
    bool IsOpen() const override;
    const std::string& Path() const { return m_path; }
    // The errno that made the last Open fail; 0 after one that succeeded.
    int OpenError() const { return m_openError; }

    // 8 data bits, no parity, 1 stop bit, no flow control, raw, at `baud`.
    bool SetLine(std::uint32_t baud = 115200);
    // Discards both queues.
    bool Purge();

    // Waits up to timeoutMs (< 0: no bound) until bytes are queued.
    TtyWait WaitReadable(int timeoutMs) override;
    // Bytes queued for reading; -1 when the link is gone.
    long Queued() override;
    // Reads what is there, at most max bytes, without waiting. Returns the count
    // (0 when nothing is queued) or -1 when the link is gone.
    long Read(void* buffer, std::size_t max) override;
    // Writes the whole block, waiting for room while the peer drains; a wait for
    // room longer than stallTimeoutMs (< 0: no bound) stops the write. Returns the
    // count written (short when the link went away or stalled).
    std::size_t Write(const void* data, std::size_t count, int stallTimeoutMs) override;

    // Thread-safe: a wait, read or write in another thread ends at once; the
    // descriptor is closed once no other thread is still using it. Output not yet
    // sent is discarded, so that closing never waits for it to drain.
    void Close() override;

private:
    bool Enter(int& fd, int& wakeFd);
    void Leave();
    void ResetLocked();
    TtyWait WaitFor(short events, int timeoutMs);

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_fd = -1;
    int m_wakeFd = -1;  // eventfd, readable once Close has begun
    int m_users = 0;    // threads inside a wait, read or write
    bool m_closing = false;
    std::string m_path;
    int m_openError = 0;  // set by Open, in the opening thread
};
