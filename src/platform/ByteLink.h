#pragma once
// A link that moves raw bytes both ways with bounded waits: what a downloader
// holds of the boot loader's download interface, a tty (Tty) or the bulk
// endpoints of a USB interface. Every wait also ends at once when the link
// goes away or another thread closes it.
#include <cstddef>

enum class LinkWait {
    Ready,    // bytes are queued (or, for a write wait, room to write)
    Timeout,  // the bound passed with nothing
    Gone,     // the link hung up or failed, or it is closed / being closed
};

class IByteLink {
public:
    virtual ~IByteLink() = default;

    virtual bool IsOpen() const = 0;
    // Waits up to timeoutMs (< 0: no bound) until bytes are queued.
    virtual LinkWait WaitReadable(int timeoutMs) = 0;
    // Bytes queued for reading; -1 when the link is gone.
    virtual long Queued() = 0;
    // Reads what is there, at most max bytes, without waiting. Returns the count
    // (0 when nothing is queued) or -1 when the link is gone.
    virtual long Read(void* buffer, std::size_t max) = 0;
    // Writes the whole block; a peer that takes nothing for longer than
    // stallTimeoutMs (< 0: no bound) stops the write. Returns the count written
    // (short when the link went away or stalled).
    virtual std::size_t Write(const void* data, std::size_t count, int stallTimeoutMs) = 0;
    // Thread-safe: a wait, read or write in another thread ends at once.
    virtual void Close() = 0;
};
