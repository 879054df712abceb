#pragma once
// The boot loader's download interface driven through usbfs: its bulk IN and
// OUT endpoints as a byte link, with the tty link's contract for the engine.
//  - Write sends the whole block in one transfer (then a zero-length packet
//    when the block fills its last packet and the model says zlp).
//  - A read returns as soon as bytes have arrived, at most the count asked:
//    one bulk transfer of whole packets is kept in flight into an internal
//    buffer, whose bytes beyond a read stay for the next.
//  - Transfers have no time limit of their own: a wait is bounded on this
//    link's clock, and a transfer still in flight after it is kept, so no
//    byte is lost.
//  - A wait ends at once when the device goes away or Close is called from
//    another thread.
//  - A halted endpoint fails the transfer in flight, and its halt is cleared
//    so that the next one can start.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "devices/UsbBulkDevice.h"
#include "devices/UsbLinkSettings.h"
#include "pdalink/BulkInBuffer.h"
#include "platform/ByteLink.h"

// The bulk IN transfer asked for: large enough for any answer of the boot
// loader at once, rounded down to whole packets.
inline constexpr std::size_t USB_IN_TRANSFER_BYTES = 16384;

class UsbBulkLink final : public IByteLink {
public:
    UsbBulkLink() = default;
    ~UsbBulkLink() override;
    UsbBulkLink(const UsbBulkLink&) = delete;
    UsbBulkLink& operator=(const UsbBulkLink&) = delete;

    // Opens and claims the interface of usbfs node `node`; an open link is closed first.
    UsbOpenResult Open(const std::string& node, const UsbLinkSettings& settings);
    // Why the last Open could not use a device it found, and what to do, in
    // one line, or "".
    std::string OpenFailure() const;

    bool IsOpen() const override;
    LinkWait WaitReadable(int timeoutMs) override;
    long Queued() override;
    long Read(void* buffer, std::size_t max) override;
    std::size_t Write(const void* data, std::size_t count, int stallTimeoutMs) override;
    void Close() override;

private:
    // A wait, read or write in progress: false when the link is closed or closing.
    bool Enter();
    void Leave();
    // Starts the IN transfer into the (empty) buffer unless one is in flight.
    void KeepReading(std::unique_lock<std::mutex>& lock);
    void OnInDone(UsbTransferStatus status, std::size_t length);
    // Waits until `ready` or the bound; false on the bound.
    template <class Ready>
    bool WaitUntil(std::unique_lock<std::mutex>& lock, int timeoutMs, Ready ready);

    UsbBulkDevice m_device;
    std::string m_node;  // of the last Open
    bool m_zlp = false;

    std::mutex m_closeMutex;  // one Close at a time
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_closing = false;
    int m_users = 0;
    bool m_gone = false;  // the device went away
    // IN
    std::optional<BulkInBuffer> m_in;
    bool m_inFlight = false;
    bool m_inFailed = false;   // the last transfer failed; the next read says so once
    bool m_inStalled = false;  // ... because the endpoint halted
    // OUT
    bool m_outDone = false;
    UsbTransferStatus m_outStatus = UsbTransferStatus::Completed;
    std::size_t m_outLength = 0;
};
