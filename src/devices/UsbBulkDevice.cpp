/*
 * Moves bulk data over one claimed USB interface with libusb's asynchronous transfers. Open finds
 * the device by bus and address, claims the interface, picks the endpoints, allocates one transfer
 * for each direction and starts the event thread last. SubmitIn and SubmitOut share Submit; a
 * transfer's end comes back on that thread through OnTransfer and Finish, which runs the caller's
 * callback. m_mutex guards the in-flight flags, the callbacks and m_finishing. Close waits on
 * m_idle until both directions are quiet, and only then stops the thread and frees the transfers.
 */
#include "devices/UsbBulkDevice.h"

#include <fcntl.h>
#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devices/UsbfsNode.h"

namespace {

UsbTransferStatus StatusOf(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return UsbTransferStatus::Completed;
        case LIBUSB_TRANSFER_STALL:
            return UsbTransferStatus::Stalled;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return UsbTransferStatus::Gone;
        case LIBUSB_TRANSFER_CANCELLED:
            return UsbTransferStatus::Cancelled;
        // Errors, timeouts and overflows all become Failed.
        default:
            break;
    }
    return UsbTransferStatus::Failed;
}

// The kernel driver bound to interface `number` of the device at `node`, as
// the kernel names it, or "".
std::string KernelDriverOf(const std::string& node, int number) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    usbdevfs_getdriver request{};
    request.interface = static_cast<unsigned>(number);
    std::string driver;
    // The ioctl fails when no driver is bound, which leaves the name empty.
    if (::ioctl(fd, USBDEVFS_GETDRIVER, &request) == 0) {
        request.driver[sizeof request.driver - 1] = '\0';
        driver = request.driver;
    }
    ::close(fd);
    return driver;
}

std::string InterfaceText(const std::string& node, int number) {
    return "interface " + std::to_string(number) + " of " + node;
}

}  // namespace

UsbBulkDevice::UsbBulkDevice() = default;

// The libusb context is kept from one Open to the next and ends here, after the handle that
// depends on it is closed.
UsbBulkDevice::~UsbBulkDevice() {
    Close();
    if (m_context != nullptr) libusb_exit(m_context);
}

UsbOpenResult UsbBulkDevice::Open(const std::string& node, const UsbLinkSettings& settings) {
    Close();
    // Both are reset so that they speak of this attempt alone.
    m_openFailure.clear();
    m_openError = 0;
    int bus = 0, address = 0;
    if (!ParseUsbfsNode(node, bus, address)) {
        m_openFailure = node + " is no usbfs node (/dev/bus/usb/BBB/DDD)";
        return UsbOpenResult::Failed;
    }
    if (m_context == nullptr) {
        if (const int r = libusb_init(&m_context); r != 0) {
            // Null again, so that the next Open retries and the destructor has nothing to exit.
            m_context = nullptr;
            m_openFailure = std::string("libusb cannot start: ") + libusb_strerror(r);
            return UsbOpenResult::Failed;
        }
    }
    libusb_device** list = nullptr;
    // A negative count is an error: the loop is then skipped and there is no list to free.
    const ssize_t count = libusb_get_device_list(m_context, &list);
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_bus_number(list[i]) == bus &&
            libusb_get_device_address(list[i]) == address) {
            found = list[i];
            break;
        }
    }
    int r = found != nullptr ? libusb_open(found, &m_handle) : LIBUSB_ERROR_NO_DEVICE;
    // The open handle holds its own reference to the device, so the list and its references can
    // go.
    if (count >= 0) libusb_free_device_list(list, 1);
    if (r != 0) {
        m_handle = nullptr;
        if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND) {
            return UsbOpenResult::Missing;
        }
        if (r == LIBUSB_ERROR_ACCESS) {
            m_openError = EACCES;
        } else {
            m_openFailure = "cannot open " + node + ": " + libusb_strerror(r);
        }
        return UsbOpenResult::Failed;
    }
    const UsbOpenResult claimed = Claim(node, settings);
    if (claimed != UsbOpenResult::Ok) {
        // Nothing is claimed and no thread runs yet, so closing the handle is enough. From here on
        // failures go through Close, which also releases the interface.
        libusb_close(m_handle);
        m_handle = nullptr;
        return claimed;
    }
    if (!FindEndpoints(node, settings.interfaceNumber)) {
        Close();
        return UsbOpenResult::Failed;
    }
    m_in.transfer = libusb_alloc_transfer(0);
    m_out.transfer = libusb_alloc_transfer(0);
    // If just one allocation succeeded, Close frees it.
    if (m_in.transfer == nullptr || m_out.transfer == nullptr) {
        m_openFailure = "out of memory for the transfers of " + node;
        Close();
        return UsbOpenResult::Failed;
    }
    // Cleared before the thread starts, since an earlier Close left it true and the loop would end
    // at once.
    m_stop = false;
    m_events = std::thread([this] { HandleEvents(); });
    return UsbOpenResult::Ok;
}

UsbOpenResult UsbBulkDevice::Claim(const std::string& node, const UsbLinkSettings& settings) {
    const int number = settings.interfaceNumber;
    // With detach, libusb takes the interface from its kernel driver on claim
    // and gives it back on release.
    if (settings.detach) libusb_set_auto_detach_kernel_driver(m_handle, 1);
    const int r = libusb_claim_interface(m_handle, number);
    if (r == 0) {
        m_interface = number;
        return UsbOpenResult::Ok;
    }
    switch (r) {
        case LIBUSB_ERROR_NO_DEVICE:
            return UsbOpenResult::Missing;
        case LIBUSB_ERROR_NOT_FOUND:
            m_openFailure = node + " has no interface " + std::to_string(number) +
                            ": set `interface` of the model in devices.ini to the number of its "
                            "download interface";
            return UsbOpenResult::Failed;
        case LIBUSB_ERROR_ACCESS:
            m_openError = EACCES;
            return UsbOpenResult::Failed;
        case LIBUSB_ERROR_BUSY:
            // Only a busy interface goes on to the search for its holder below.
            break;
        default:
            m_openFailure =
                "cannot claim " + InterfaceText(node, number) + ": " + libusb_strerror(r);
            return UsbOpenResult::Failed;
    }
    const std::string driver = KernelDriverOf(node, number);
    // "usbfs" as the driver means that a program holds the interface, so detaching a kernel driver
    // would not help; that case, and an unknown holder, are reported as EBUSY.
    if (!driver.empty() && driver != "usbfs") {
        m_openFailure = InterfaceText(node, number) + " is held by kernel driver " + driver +
                        ": set detach = yes for the model in devices.ini to take it over, or "
                        "download_link = tty to use the tty that driver makes";
    } else {
        m_openError = EBUSY;
    }
    return UsbOpenResult::Busy;
}

bool UsbBulkDevice::FindEndpoints(const std::string& node, int interfaceNumber) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(m_handle), &config) != 0) {
        m_openFailure = "cannot read the configuration of " + node;
        return false;
    }
    // This also drops the transfer pointers, so it must run before Open allocates them.
    m_in = {};
    m_out = {};
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        // Compares the interface's own number, not its index in the array, as the two can differ.
        // Only the first alternate setting is looked at.
        if (interface.num_altsetting < 1 ||
            interface.altsetting[0].bInterfaceNumber != interfaceNumber) {
            continue;
        }
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) {
                continue;
            }
            // The top bit of the address gives the direction: 0x81 is IN, 0x02 is OUT.
            Direction& d = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0 ? m_in : m_out;
            // The first bulk endpoint of each direction wins.
            if (d.endpoint != 0) continue;
            d.endpoint = endpoint.bEndpointAddress;
            // The low 11 bits hold the packet size; the bits above them are not part of it.
            d.maxPacket = endpoint.wMaxPacketSize & 0x7FF;
        }
    }
    libusb_free_config_descriptor(config);
    if (m_in.endpoint == 0 || m_out.endpoint == 0 || m_in.maxPacket == 0 || m_out.maxPacket == 0) {
        m_openFailure = InterfaceText(node, interfaceNumber) +
                        " has no bulk IN and OUT endpoints: is `interface` in devices.ini the "
                        "download interface's number?";
        return false;
    }
    return true;
}

void UsbBulkDevice::HandleEvents() {
    // Close's interrupt makes the call return; transfers have no time limit.
    while (!m_stop.load()) libusb_handle_events(m_context);
}

bool UsbBulkDevice::SubmitIn(unsigned char* buffer, std::size_t length, Done done) {
    return Submit(m_in, buffer, length, false, std::move(done));
}

bool UsbBulkDevice::SubmitOut(const unsigned char* data, std::size_t length, bool zeroPacket,
                              Done done) {
    // libusb takes a writable buffer for both directions; it only reads an OUT one.
    return Submit(m_out, const_cast<unsigned char*>(data), length, zeroPacket, std::move(done));
}

bool UsbBulkDevice::Submit(Direction& d, unsigned char* buffer, std::size_t length, bool zeroPacket,
                           Done done) {
    // libusb takes the length as an int.
    if (length > static_cast<std::size_t>(INT32_MAX)) return false;
    {
        std::lock_guard lock(m_mutex);
        // Each direction has a single transfer object, which must not be refilled while libusb
        // owns it.
        if (m_handle == nullptr || d.transfer == nullptr || d.inFlight) return false;
        libusb_fill_bulk_transfer(d.transfer, m_handle, d.endpoint, buffer,
                                  static_cast<int>(length), &UsbBulkDevice::OnTransfer, this, 0);
        // With 512-byte packets, 1024 bytes are followed by an empty packet; 1000 bytes already
        // end on a short one of 488, so none is added.
        d.transfer->flags = zeroPacket ? LIBUSB_TRANSFER_ADD_ZERO_PACKET : 0;
        d.done = std::move(done);
        // Set before the submit, because the transfer may end on the event thread before
        // libusb_submit_transfer returns.
        d.inFlight = true;
    }
    if (libusb_submit_transfer(d.transfer) == 0) return true;
    // A refused submit brings no callback, so the state is undone here and `done` is dropped
    // uncalled; the false result is the caller's only notice.
    std::lock_guard lock(m_mutex);
    d.inFlight = false;
    d.done = nullptr;
    m_idle.notify_all();
    return false;
}

void UsbBulkDevice::OnTransfer(libusb_transfer* transfer) {
    auto* self = static_cast<UsbBulkDevice*>(transfer->user_data);
    Direction& d = transfer == self->m_in.transfer ? self->m_in : self->m_out;
    // The byte count is passed on whatever the status, so a cancelled transfer still reports what
    // it moved.
    self->Finish(
        d, StatusOf(transfer->status),
        transfer->actual_length > 0 ? static_cast<std::size_t>(transfer->actual_length) : 0);
}

void UsbBulkDevice::Finish(Direction& d, UsbTransferStatus status, std::size_t length) {
    Done done;
    {
        std::lock_guard lock(m_mutex);
        // Moved to a local, so that a new transfer can store its own callback while this one runs.
        done = std::move(d.done);
        d.done = nullptr;
        // Free for the next transfer before `done` runs: a waiter it wakes may submit.
        d.inFlight = false;
        // With inFlight already false, this count is what keeps Close waiting until `done` has
        // returned. Calling Close from a `done` would thus wait for itself.
        ++m_finishing;
    }
    // Runs without the lock, as `done` may submit or cancel, and both take m_mutex.
    if (done) done(status, length);
    std::lock_guard lock(m_mutex);
    --m_finishing;
    m_idle.notify_all();
}

void UsbBulkDevice::CancelIn() { Cancel(m_in); }

void UsbBulkDevice::CancelOut() { Cancel(m_out); }

void UsbBulkDevice::Cancel(Direction& d) {
    {
        std::lock_guard lock(m_mutex);
        // With nothing in flight the transfer may not even be allocated.
        if (!d.inFlight) return;
    }
    // One that has ended meanwhile is not found: nothing to do.
    libusb_cancel_transfer(d.transfer);
}

bool UsbBulkDevice::ClearHaltIn() {
    return m_handle != nullptr && libusb_clear_halt(m_handle, m_in.endpoint) == 0;
}

bool UsbBulkDevice::ClearHaltOut() {
    return m_handle != nullptr && libusb_clear_halt(m_handle, m_out.endpoint) == 0;
}

void UsbBulkDevice::Close() {
    if (m_handle == nullptr) return;
    // No thread runs when Open failed halfway; then nothing was submitted and there is nothing to
    // wait for.
    if (m_events.joinable()) {
        Cancel(m_in);
        Cancel(m_out);
        // A cancelled transfer still owns its buffer until its end is handled.
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return !m_in.inFlight && !m_out.inFlight && m_finishing == 0; });
        lock.unlock();
        // Set before the interrupt, so that the woken loop sees it and ends.
        m_stop = true;
        libusb_interrupt_event_handler(m_context);
        m_events.join();
    }
    // Must precede the close: the release is what hands the interface back to a detached kernel
    // driver.
    if (m_interface >= 0) libusb_release_interface(m_handle, m_interface);
    m_interface = -1;
    libusb_close(m_handle);
    std::lock_guard lock(m_mutex);
    m_handle = nullptr;
    // The thread has been joined, so no callback can still use these transfers. The reset also
    // puts the packet sizes back to 0.
    for (Direction* d : {&m_in, &m_out}) {
        if (d->transfer != nullptr) libusb_free_transfer(d->transfer);
        *d = {};
    }
}
