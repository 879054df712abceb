#pragma once
// The serial port through which the host talks to the modem's download agent:
// the USB-serial COM port the phone presents in its modem download mode. Each
// call behaves synchronously for its caller; reads never wait longer than the
// port's time-outs, and closing the port from another thread ends a wait at once.
// Its waits and time-outs are measured on the clock it is given.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "devices/DeviceBus.h"
#include "platform/Clock.h"
#include "platform/Types.h"

class IByteLink;

inline constexpr std::size_t SERIAL_READ_BUF_SIZE = 5000;  // the port's read buffer
inline constexpr DWORD SERIAL_READ_CHUNK = 1024;           // most a count-0 Read takes
inline constexpr DWORD SERIAL_QUEUE_SIZE = 4096;           // driver queue, each way
// Time-outs of the port: a counted read gathers for at most the read one (it is
// also the default reply wait of an exchange); a write that can put no byte out
// for the write one has stalled and fails.
inline constexpr DWORD SERIAL_READ_TIMEOUT_MS = 1000;
inline constexpr DWORD SERIAL_WRITE_TIMEOUT_MS = 1000;
// Time the port is left to settle after a successful open.
inline constexpr DWORD SERIAL_OPEN_SETTLE_MS = 500;
// Error codes of the open traces (as the platform's last error would read).
inline constexpr int SERIAL_ERROR_SUCCESS = 0;
inline constexpr int SERIAL_ERROR_FILE_NOT_FOUND = 2;
inline constexpr int SERIAL_ERROR_GEN_FAILURE = 31;
inline constexpr int SERIAL_ERROR_SHARING_VIOLATION = 32;

class CWinRs232cSync {
public:
    // `bus` resolves a COM number to its tty node; sleeps go through `clock`.
    CWinRs232cSync(IDeviceBus& bus, IClock& clock);
    virtual ~CWinRs232cSync();
    CWinRs232cSync(const CWinRs232cSync&) = delete;
    CWinRs232cSync& operator=(const CWinRs232cSync&) = delete;

    // Prepares the read buffer; must precede Open.
    BOOL Init();
    // Opens "COM<n>:" or "\\.\COM<n>" exclusively, purges both queues and sets
    // the line (baud, parity 'N'/'E'/'O' or 0/1/2, data bits, stop-bit code 0/1/2
    // for 1/1.5/2), raw; then lets the port settle. FALSE with the port closed when
    // the device cannot be opened; FALSE with the port open when setting it up failed
    // (a later Open releases it first).
    BOOL Open(const std::string& name, DWORD baud, BYTE parity, BYTE dataBits, BYTE stopBits);
    // Takes over an open link in place of a tty (a modem played in this process),
    // as Open would leave it: the read buffer prepared, nothing purged.
    void UseLink(std::shared_ptr<IByteLink> link);
    // FALSE, changing nothing, when the port is not open.
    BOOL Close();
    BOOL IsOpen() const;
    // The open port hung up (the phone went away) and nothing is left to read.
    BOOL IsLinkGone() const;
    // Why the last Open found the port's node but could not open it, and what to
    // do, in one line; "" when it opened or there was no node.
    std::string OpenFailure() const;
    // Writes all `len` bytes, waiting for the write to finish. FALSE when the port
    // is closed or gone, or when the write stopped part-way: the link went, or the
    // peer took nothing for longer than the write time-out (a stalled write).
    BOOL Write(const BYTE* buf, DWORD len);
    // Count 0: what is queued now, at most 1024 bytes, without waiting. Otherwise
    // up to `count` bytes (at most the read buffer) within the read time-out.
    DWORD Read(BYTE* dst, DWORD count);

    // What the exchanges with the modem need beyond the port's own operations:
    // Waits at most `boundMs` of the port's clock for received characters; TRUE
    // when some are queued, FALSE when the bound passed, the link went away or the
    // port was closed.
    BOOL WaitReceived(DWORD boundMs);
    // What is queued now, at most `max` bytes, without waiting.
    DWORD ReadQueued(BYTE* dst, DWORD max);
    IClock& Clock() { return m_clock; }

private:
    std::shared_ptr<IByteLink> CurrentLink() const;

    IDeviceBus& m_bus;
    IClock& m_clock;
    // The open port (null while closed). Guarded by m_mutex; a caller keeps its
    // own reference for a call, so a Close from another thread never frees the
    // port under a running read or write, only ends its wait.
    mutable std::mutex m_mutex;
    std::shared_ptr<IByteLink> m_Handle;
    std::shared_ptr<BYTE[]> m_pReadBuf;  // null before Init and after Close
    std::string m_openFailedPath;        // the node the last failed Open tried
    int m_openError = 0;                 // and its errno (0: none); both under m_mutex
};
