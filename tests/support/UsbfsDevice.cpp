#include "support/UsbfsDevice.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace {

usbdevfs_urb* UrbOf(_UMockdevIoctlData* data) {
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

bool IsIn(const usbdevfs_urb* urb) { return (urb->endpoint & USB_DIR_IN) != 0; }

// The ioctl's argument as a pointer to `size` bytes of the client's memory
// (a reference the caller owns), or null.
UMockdevIoctlData* Resolve(UMockdevIoctlClient* client, std::size_t size) {
    GError* error = nullptr;
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (error != nullptr) g_error_free(error);
    return data;
}

bool Done(UMockdevIoctlClient* client, long result, int error = 0) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
}

// Reads a value of the client's memory the argument points to.
template <class T>
bool ReadArg(UMockdevIoctlClient* client, T& value) {
    UMockdevIoctlData* data = Resolve(client, sizeof(T));
    if (data == nullptr) return false;
    std::memcpy(&value, data->data, sizeof(T));
    g_object_unref(data);
    return true;
}

}  // namespace

UsbfsDevice::UsbfsDevice(const BulkUsbDevice& usb)
    : m_interface(usb.interfaceNumber),
      m_epIn(usb.epIn),
      m_epOut(usb.epOut),
      m_maxPacket(usb.maxPacket) {
    m_eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // libusb opens the node without O_NOCTTY: in a session leader the
    // pseudo-terminal would become the controlling terminal, and the hang-up
    // of an unplug would end this process with SIGHUP.
    if (::getsid(0) == ::getpid()) ::signal(SIGHUP, SIG_IGN);
    m_kernelDriver = usb.driver;
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&UsbfsDevice::OnIoctl), this);
    g_signal_connect(m_handler, "client-vanished", G_CALLBACK(&UsbfsDevice::OnVanished), this);
}

UsbfsDevice::~UsbfsDevice() {
    g_signal_handlers_disconnect_by_data(m_handler, this);
    g_object_unref(m_handler);
    for (std::list<Urb>* urbs : {&m_submitted, &m_completed}) {
        for (Urb& urb : *urbs) Free(urb);
    }
    for (int fd : {m_slave, m_master, m_eventFd}) {
        if (fd >= 0) ::close(fd);
    }
}

std::string UsbfsDevice::PlaceNode(const std::string& nodeFile) {
    std::lock_guard lock(m_mutex);
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        return std::string("pseudo-terminal: ") + std::strerror(errno);
    }
    m_slave = ::ioctl(m_master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // No URB to reap yet: not writable.
    if (m_slave < 0 || ::tcflow(m_slave, TCOOFF) != 0) {
        return std::string("pseudo-terminal slave: ") + std::strerror(errno);
    }
    char slave[128];
    if (::ptsname_r(m_master, slave, sizeof slave) != 0) {
        return std::string("ptsname: ") + std::strerror(errno);
    }
    // Not a regular file, as the testbed would make from the records: poll never
    // waits on one.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(nodeFile).parent_path(), ec);
    ::unlink(nodeFile.c_str());
    if (::symlink(slave, nodeFile.c_str()) != 0) {
        return nodeFile + ": " + std::strerror(errno);
    }
    return {};
}

// ---- device side ----

void UsbfsDevice::Send(const void* data, std::size_t length) {
    std::lock_guard lock(m_mutex);
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(m_maxPacket, length - at);
        m_toHost.emplace_back(bytes + at, bytes + at + n);
        at += n;
        if (at == length && n == m_maxPacket) m_toHost.emplace_back();
    } while (at < length);
    // The handler fills the IN URB on the client's next reap.
    UpdatePoll();
}

std::size_t UsbfsDevice::Receive(void* buffer, std::size_t max, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (!m_fromHostArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return !m_fromHost.empty(); })) {
        return 0;
    }
    const std::size_t n = std::min(max, m_fromHost.size());
    std::memcpy(buffer, m_fromHost.data(), n);
    m_fromHost.erase(m_fromHost.begin(), m_fromHost.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

bool UsbfsDevice::Claimed() const {
    std::lock_guard lock(m_mutex);
    return m_claimant != nullptr;
}

void UsbfsDevice::Stall(unsigned char endpoint) {
    std::lock_guard lock(m_mutex);
    if (endpoint == m_epIn) {
        m_stalledIn = true;
        m_clearedIn = false;
    } else if (endpoint == m_epOut) {
        m_stalledOut = true;
        m_clearedOut = false;
    }
    UpdatePoll();
}

void UsbfsDevice::SetKernelDriver(const std::string& driver) {
    std::lock_guard lock(m_mutex);
    m_kernelDriver = driver;
}

void UsbfsDevice::Unplug() {
    std::lock_guard lock(m_mutex);
    if (m_gone) return;
    m_gone = true;
    // As the kernel does: URBs in flight end with ESHUTDOWN and may still be
    // reaped. Only their status is set here; the reap hands it to the client.
    while (!m_submitted.empty()) Complete(m_submitted.begin(), -ESHUTDOWN, 0);
    // The slave hangs up: every descriptor on it polls an error from now on.
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
    Signal();
}

int UsbfsDevice::InUrbsWaiting() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_submitted.begin(), m_submitted.end(),
                                          [](const Urb& u) { return IsIn(UrbOf(u.urb)); }));
}

unsigned UsbfsDevice::ZeroPacketsFromHost() const {
    std::lock_guard lock(m_mutex);
    return m_zeroPacketsFromHost;
}

bool UsbfsDevice::HaltCleared(unsigned char endpoint) const {
    std::lock_guard lock(m_mutex);
    return endpoint == m_epIn ? m_clearedIn : m_clearedOut;
}

void UsbfsDevice::Signal() {
    const std::uint64_t one = 1;
    (void)!::write(m_eventFd, &one, sizeof one);
}

// ---- URBs, with m_mutex held ----

// How an IN URB of `length` bytes, `filled` so far, fares with the queued
// packets: it completes on a short (or zero-length) packet, when full, or with
// EOVERFLOW when a packet does not fit (the rest of it is lost, as on the wire).
// Copies into `destination` when given; takes the packets when `consume`.
bool UsbfsDevice::FillIn(unsigned char* destination, int length, int& filled, int& status,
                         bool consume) {
    int at = filled;
    status = 0;
    for (auto it = m_toHost.begin(); it != m_toHost.end();) {
        const std::vector<unsigned char>& packet = *it;
        const int n = static_cast<int>(packet.size());
        const bool babble = n > length - at;
        const int take = babble ? length - at : n;
        if (destination != nullptr && take > 0) {
            std::memcpy(destination + at, packet.data(), static_cast<std::size_t>(take));
        }
        at += take;
        const bool shortPacket = static_cast<std::size_t>(n) < m_maxPacket;
        it = consume ? m_toHost.erase(it) : std::next(it);
        if (babble) status = -EOVERFLOW;
        if (babble || shortPacket || at == length) {
            filled = at;
            return true;
        }
    }
    filled = at;
    return false;
}

bool UsbfsDevice::HasReapable() {
    if (!m_completed.empty()) return true;
    bool firstIn = true;  // queued packets go to the oldest IN URB
    for (const Urb& u : m_submitted) {
        const usbdevfs_urb* urb = UrbOf(u.urb);
        if (IsIn(urb)) {
            if (m_stalledIn) return true;
            if (firstIn) {
                int filled = urb->actual_length, status = 0;
                if (FillIn(nullptr, urb->buffer_length, filled, status, false)) return true;
                firstIn = false;
            }
        } else if (m_stalledOut) {
            return true;
        }
    }
    return false;
}

void UsbfsDevice::UpdatePoll() {
    if (m_gone || m_slave < 0) return;
    const bool ready = HasReapable();
    if (ready == m_pollReady) return;
    ::tcflow(m_slave, ready ? TCOON : TCOOFF);
    m_pollReady = ready;
}

void UsbfsDevice::Complete(std::list<Urb>::iterator urb, int status, int actual) {
    usbdevfs_urb* u = UrbOf(urb->urb);
    u->status = status;
    u->actual_length = actual;
    m_completed.splice(m_completed.end(), m_submitted, urb);
}

void UsbfsDevice::Progress() {
    bool inBlocked = false;  // IN URBs take packets in submit order
    for (auto it = m_submitted.begin(); it != m_submitted.end();) {
        const auto next = std::next(it);
        usbdevfs_urb* urb = UrbOf(it->urb);
        if (IsIn(urb)) {
            if (m_stalledIn) {
                Complete(it, -EPIPE, urb->actual_length);
            } else if (!inBlocked) {
                // actual_length holds the progress of a partly filled URB.
                int filled = urb->actual_length, status = 0;
                unsigned char* destination = it->buffer != nullptr ? it->buffer->data : nullptr;
                const bool done = FillIn(destination, urb->buffer_length, filled, status, true);
                urb->actual_length = filled;
                if (done) {
                    Complete(it, status, filled);
                } else {
                    inBlocked = true;
                }
            }
        } else if (m_stalledOut) {
            Complete(it, -EPIPE, 0);
        }
        it = next;
    }
}

void UsbfsDevice::Free(Urb& urb) {
    for (void* object : {static_cast<void*>(urb.buffer), static_cast<void*>(urb.urb),
                         static_cast<void*>(urb.client)}) {
        if (object != nullptr) g_object_unref(object);
    }
    urb = {};
}

// ---- the handler (the testbed's loop thread) ----

int UsbfsDevice::OnIoctl(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self) {
    return static_cast<UsbfsDevice*>(self)->Handle(client) ? TRUE : FALSE;
}

void UsbfsDevice::OnVanished(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self) {
    auto* device = static_cast<UsbfsDevice*>(self);
    std::lock_guard lock(device->m_mutex);
    // Its claim goes with it, as the kernel releases the interfaces of a closed node.
    if (device->m_claimant == client) device->m_claimant = nullptr;
    // Its URBs go with it: none of them may take a later client's data.
    for (std::list<Urb>* urbs : {&device->m_submitted, &device->m_completed}) {
        for (auto it = urbs->begin(); it != urbs->end();) {
            if (it->client == client) {
                Free(*it);
                it = urbs->erase(it);
            } else {
                ++it;
            }
        }
    }
    device->UpdatePoll();
    device->Signal();
}

bool UsbfsDevice::Handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    std::lock_guard lock(m_mutex);
    // Reaping goes on after a disconnect: the URBs it ended are collected so.
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
        return HandleReap(client);
    }
    if (m_gone) return Done(client, -1, ENODEV);
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* data = Resolve(client, sizeof(std::uint32_t));
            if (data == nullptr) return Done(client, -1, EFAULT);
            const std::uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                       USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                       USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(data->data, &caps, sizeof caps);
            g_object_unref(data);
            return Done(client, 0);
        }
        case USBDEVFS_SUBMITURB:
            return HandleSubmit(client);
        case USBDEVFS_DISCARDURB:
            return HandleDiscard(client);
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
            return HandleInterface(client, request);
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
        case USBDEVFS_DISCONNECT_CLAIM:
            return HandleDriver(client, request);
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            return HandleHalt(client);
        case USBDEVFS_CONNECTINFO: {
            UMockdevIoctlData* data = Resolve(client, sizeof(usbdevfs_connectinfo));
            if (data == nullptr) return Done(client, -1, EFAULT);
            reinterpret_cast<usbdevfs_connectinfo*>(data->data)->slow = 0;
            g_object_unref(data);
            return Done(client, 0);
        }
        case USBDEVFS_GET_SPEED:
            return Done(client, USB_SPEED_HIGH);
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_RESET:
            return Done(client, 0);
        default:
            break;
    }
    return Done(client, -1, ENOTTY);
}

bool UsbfsDevice::HandleSubmit(UMockdevIoctlClient* client) {
    UMockdevIoctlData* urbData = Resolve(client, sizeof(usbdevfs_urb));
    if (urbData == nullptr) return Done(client, -1, EFAULT);
    usbdevfs_urb* urb = UrbOf(urbData);
    // Only bulk transfers are emulated; their length is the client's to check.
    if (urb->type != USBDEVFS_URB_TYPE_BULK || urb->buffer_length < 0 ||
        (urb->endpoint != m_epIn && urb->endpoint != m_epOut)) {
        g_object_unref(urbData);
        return Done(client, -1, EINVAL);
    }
    Urb u{UMOCKDEV_IOCTL_CLIENT(g_object_ref(client)), urbData, nullptr};
    if (urb->buffer_length > 0) {
        GError* error = nullptr;
        u.buffer =
            umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                        static_cast<std::size_t>(urb->buffer_length), &error);
        if (error != nullptr) g_error_free(error);
        if (u.buffer == nullptr) {
            Free(u);
            return Done(client, -1, EFAULT);
        }
    }
    urb->actual_length = 0;
    m_submitted.push_back(u);
    if (!IsIn(urb) && !m_stalledOut) {
        // OUT: the device takes the whole buffer at once.
        if (u.buffer != nullptr) {
            m_fromHost.insert(m_fromHost.end(), u.buffer->data,
                              u.buffer->data + urb->buffer_length);
        }
        const bool fullPackets = urb->buffer_length % static_cast<int>(m_maxPacket) == 0;
        if (urb->buffer_length == 0 || ((urb->flags & USBDEVFS_URB_ZERO_PACKET) && fullPackets)) {
            ++m_zeroPacketsFromHost;
        }
        Complete(std::prev(m_submitted.end()), 0, urb->buffer_length);
        m_fromHostArrived.notify_all();
        Signal();
    }
    Progress();
    UpdatePoll();
    return Done(client, 0);
}

bool UsbfsDevice::HandleReap(UMockdevIoctlClient* client) {
    Progress();
    auto it = std::find_if(m_completed.begin(), m_completed.end(),
                           [&](const Urb& u) { return u.client == client; });
    if (it == m_completed.end()) {
        UpdatePoll();
        return Done(client, -1, m_gone ? ENODEV : EAGAIN);
    }
    // The argument is where the kernel stores the reaped URB's address:
    // set_ptr stores the client's address of the URB there, and hands its
    // status, length and buffer (the IN data) back when this request completes.
    UMockdevIoctlData* slot = Resolve(client, sizeof(void*));
    if (slot == nullptr) return Done(client, -1, EFAULT);
    umockdev_ioctl_data_set_ptr(slot, 0, it->urb);
    g_object_unref(slot);
    // The slot (kept by the request's argument) keeps the URB, which keeps its buffer.
    Free(*it);
    m_completed.erase(it);
    UpdatePoll();
    return Done(client, 0);
}

bool UsbfsDevice::HandleDiscard(UMockdevIoctlClient* client) {
    // The argument is the URB's address itself, not a pointer to resolve.
    unsigned long address = 0;
    std::memcpy(&address, umockdev_ioctl_client_get_arg(client)->data, sizeof address);
    for (auto it = m_submitted.begin(); it != m_submitted.end(); ++it) {
        if (it->urb->client_addr == address && it->client == client) {
            Complete(it, -ENOENT, UrbOf(it->urb)->actual_length);
            UpdatePoll();
            return Done(client, 0);
        }
    }
    // Already completed: the client reaps it as it is.
    return Done(client, -1, EINVAL);
}

bool UsbfsDevice::HandleInterface(UMockdevIoctlClient* client, unsigned long request) {
    unsigned number = 0;
    if (!ReadArg(client, number)) return Done(client, -1, EFAULT);
    // The device has one interface.
    if (number != m_interface) return Done(client, -1, ENOENT);
    if (request == USBDEVFS_CLAIMINTERFACE) {
        if (!m_kernelDriver.empty()) return Done(client, -1, EBUSY);
        if (m_claimant != nullptr && m_claimant != client) return Done(client, -1, EBUSY);
        m_claimant = client;
        Signal();
        return Done(client, 0);
    }
    if (m_claimant != client) return Done(client, -1, EINVAL);
    m_claimant = nullptr;
    Signal();
    return Done(client, 0);
}

bool UsbfsDevice::HandleDriver(UMockdevIoctlClient* client, unsigned long request) {
    if (request == USBDEVFS_GETDRIVER) {
        UMockdevIoctlData* data = Resolve(client, sizeof(usbdevfs_getdriver));
        if (data == nullptr) return Done(client, -1, EFAULT);
        auto* query = reinterpret_cast<usbdevfs_getdriver*>(data->data);
        std::string name;
        if (query->interface == m_interface) {
            name = m_claimant != nullptr ? "usbfs" : m_kernelDriver;
        }
        if (!name.empty()) {
            std::strncpy(query->driver, name.c_str(), sizeof query->driver - 1);
            query->driver[sizeof query->driver - 1] = '\0';
        }
        g_object_unref(data);
        return name.empty() ? Done(client, -1, ENODATA) : Done(client, 0);
    }
    if (request == USBDEVFS_DISCONNECT_CLAIM) {
        usbdevfs_disconnect_claim claim{};
        if (!ReadArg(client, claim)) return Done(client, -1, EFAULT);
        if (claim.interface != m_interface) return Done(client, -1, EINVAL);
        if (m_claimant != nullptr && m_claimant != client) return Done(client, -1, EBUSY);
        m_kernelDriver.clear();
        m_claimant = client;
        Signal();
        return Done(client, 0);
    }
    // USBDEVFS_IOCTL: only a kernel driver's detach and re-attach.
    usbdevfs_ioctl command{};
    if (!ReadArg(client, command)) return Done(client, -1, EFAULT);
    if (command.ifno != static_cast<int>(m_interface)) return Done(client, -1, EINVAL);
    if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (m_kernelDriver.empty()) return Done(client, -1, ENODATA);
        m_kernelDriver.clear();
        return Done(client, 0);
    }
    if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) return Done(client, 0);
    return Done(client, -1, ENOTTY);
}

bool UsbfsDevice::HandleHalt(UMockdevIoctlClient* client) {
    unsigned endpoint = 0;
    if (!ReadArg(client, endpoint)) return Done(client, -1, EFAULT);
    if (endpoint == m_epIn) {
        m_stalledIn = false;
        m_clearedIn = true;
    } else if (endpoint == m_epOut) {
        m_stalledOut = false;
        m_clearedOut = true;
    }
    UpdatePoll();
    return Done(client, 0);
}
