#include "pdalink/UsbBulkLink.h"

#include <cerrno>
#include <chrono>

#include "setup/TtyOpenFailure.h"

namespace {

using Steady = std::chrono::steady_clock;

// Whole milliseconds from now to `deadline`, rounded up; 0 once it has passed.
int MsUntil(Steady::time_point deadline) {
    const Steady::time_point now = Steady::now();
    if (now >= deadline) return 0;
    // Rounded up so that a last fraction of a millisecond, say 0.3, is waited for as 1 ms instead
    // of ending the wait early.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
}

}  // namespace

UsbBulkLink::~UsbBulkLink() { Close(); }

UsbOpenResult UsbBulkLink::Open(const std::string& node, const UsbLinkSettings& settings) {
    Close();
    m_node = node;
    const UsbOpenResult result = m_device.Open(node, settings);
    if (result != UsbOpenResult::Ok) return result;
    std::lock_guard lock(m_mutex);
    m_zlp = settings.zlp;
    m_in.emplace(m_device.MaxPacketIn(), USB_IN_TRANSFER_BYTES);
    m_open = true;
    m_gone = false;
    m_inFlight = m_inFailed = m_inStalled = false;
    return result;
}

std::string UsbBulkLink::OpenFailure() const {
    // Busy on usbfs: another program claimed the interface (a kernel driver
    // holding it has a message of its own).
    if (m_device.OpenError() == EBUSY) return ExplainUsbInterfaceClaimed(m_node);
    if (m_device.OpenError() != 0) return ExplainTtyOpenFailure(m_node, m_device.OpenError());
    return m_device.OpenFailure();
}

bool UsbBulkLink::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open && !m_closing;
}

// Called with m_mutex held. Each true must be paired with one Leave, or Close would wait for ever.
bool UsbBulkLink::Enter() {
    if (!m_open || m_closing) return false;
    ++m_users;
    return true;
}

void UsbBulkLink::Leave() {
    if (--m_users == 0) m_changed.notify_all();
}

template <class Ready>
bool UsbBulkLink::WaitUntil(std::unique_lock<std::mutex>& lock, int timeoutMs, Ready ready) {
    if (timeoutMs < 0) {
        m_changed.wait(lock, ready);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

void UsbBulkLink::KeepReading(std::unique_lock<std::mutex>&) {
    if (m_inFlight || m_gone || m_closing || !m_in->Empty()) return;
    // SubmitIn runs with m_mutex held and OnInDone takes that mutex, so the callback must not be
    // run from inside the call.
    m_inFlight = m_device.SubmitIn(
        m_in->Space(), m_in->Capacity(),
        [this](UsbTransferStatus status, std::size_t length) { OnInDone(status, length); });
    // A transfer that cannot start on an open device: the device is gone.
    if (!m_inFlight) m_gone = true;
}

void UsbBulkLink::OnInDone(UsbTransferStatus status, std::size_t length) {
    std::lock_guard lock(m_mutex);
    m_inFlight = false;
    // Bytes that arrived before a cancel or a failure are kept all the same.
    m_in->Filled(length);
    switch (status) {
        case UsbTransferStatus::Completed:
        // A transfer completed without bytes leaves the buffer empty, and a wait then starts
        // another.
        case UsbTransferStatus::Cancelled:
            break;
        case UsbTransferStatus::Gone:
            m_gone = true;
            break;
        case UsbTransferStatus::Stalled:
            m_inStalled = true;
            m_inFailed = true;
            break;
        case UsbTransferStatus::Failed:
            m_inFailed = true;
            break;
    }
    m_changed.notify_all();
}

LinkWait UsbBulkLink::WaitReadable(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (!Enter()) return LinkWait::Gone;
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    LinkWait result = LinkWait::Timeout;
    for (;;) {
        if (m_closing) {
            result = LinkWait::Gone;
            break;
        }
        // Tested before the failure flags, so that bytes which came with a failed transfer are
        // handed out before the failure is reported.
        if (!m_in->Empty()) {
            result = LinkWait::Ready;
            break;
        }
        if (m_inFailed) {
            // This wait reports the failed transfer; the next one starts afresh.
            m_inFailed = false;
            // The mutex is let go while the halt is cleared; the user count taken by Enter keeps
            // Close from closing the device meanwhile. m_gone is not set here, so a later wait can
            // start a new transfer.
            if (m_inStalled) {
                m_inStalled = false;
                lock.unlock();
                m_device.ClearHaltIn();
                lock.lock();
            }
            result = LinkWait::Gone;
            break;
        }
        KeepReading(lock);
        if (m_gone) {
            result = LinkWait::Gone;
            break;
        }
        const int left = timeoutMs < 0 ? -1 : MsUntil(deadline);
        // With a timeout of 0 this only tests the condition and does not sleep.
        const bool woken = WaitUntil(
            lock, left, [&] { return m_closing || m_gone || !m_inFlight || !m_in->Empty(); });
        if (!woken) break;  // the bound passed; the transfer stays in flight
    }
    Leave();
    return result;
}

long UsbBulkLink::Queued() {
    std::lock_guard lock(m_mutex);
    if (!m_open || m_closing) return -1;
    if (!m_in->Empty()) return static_cast<long>(m_in->Size());
    return m_gone ? -1 : 0;
}

long UsbBulkLink::Read(void* buffer, std::size_t max) {
    std::unique_lock lock(m_mutex);
    // No Enter is needed, as the mutex is held from here to the return.
    if (!m_open || m_closing) return -1;
    const std::size_t n = m_in->Take(buffer, max);
    // The next transfer starts at once, so that the device's next answer need
    // not wait for the next read to ask for it.
    if (m_in->Empty()) KeepReading(lock);
    if (n > 0) return static_cast<long>(n);
    return m_gone ? -1 : 0;
}

std::size_t UsbBulkLink::Write(const void* data, std::size_t count, int stallTimeoutMs) {
    std::unique_lock lock(m_mutex);
    if (count == 0 || m_gone || !Enter()) return 0;
    const std::size_t packet = m_device.MaxPacketOut();
    // With 512-byte packets and m_zlp set, a block of 1024 bytes needs the extra packet, while
    // 1012 bytes already end in a short packet of 500.
    const bool zeroPacket = m_zlp && packet > 0 && count % packet == 0;
    // Reset before the submit and under the mutex, so that an early completion is not overwritten.
    // These fields describe a single transfer, so writes must not overlap.
    m_outDone = false;
    m_outLength = 0;
    const bool started =
        m_device.SubmitOut(static_cast<const unsigned char*>(data), count, zeroPacket,
                           [this](UsbTransferStatus status, std::size_t length) {
                               std::lock_guard done(m_mutex);
                               m_outDone = true;
                               m_outStatus = status;
                               m_outLength = length;
                               m_changed.notify_all();
                           });
    if (!started) {
        m_gone = true;
        Leave();
        return 0;
    }
    if (!WaitUntil(lock, stallTimeoutMs, [&] { return m_outDone || m_closing; }) || !m_outDone) {
        // Taken as gone, or closing: the transfer is cancelled, and ends before
        // `data` is given back.
        lock.unlock();
        // Cancelled without the mutex, which the completion callback needs in order to set
        // m_outDone.
        m_device.CancelOut();
        lock.lock();
        m_changed.wait(lock, [&] { return m_outDone; });
    }
    if (m_outStatus == UsbTransferStatus::Gone) m_gone = true;
    if (m_outStatus == UsbTransferStatus::Stalled) {
        lock.unlock();
        m_device.ClearHaltOut();
        lock.lock();
    }
    const std::size_t written = m_outLength;
    Leave();
    return written;
}

void UsbBulkLink::Close() {
    std::lock_guard closing(m_closeMutex);
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) return;
        m_closing = true;
        m_changed.notify_all();
    }
    // A write in progress waits for its cancelled transfer; a wait leaves at once.
    m_device.CancelOut();
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_users == 0; });
    }
    // Closed without m_mutex, as a callback may still need it. m_in is dropped only afterwards,
    // since an IN transfer in flight writes straight into it.
    m_device.Close();
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_closing = false;
    m_inFlight = false;
    m_in.reset();
}
