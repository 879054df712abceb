/*
 * Reads USB devices from udev, as a snapshot and as a stream of arrivals and removals. Present
 * enumerates the devices and InfoOf turns each into a record; TakeEvents builds the same records
 * from what the monitor delivers. Both feed m_known, keyed by device node, so that a removal can
 * be reported with details read while the device was attached. StartWatching must therefore
 * succeed before TakeEvents returns anything.
 */
#include "devices/UdevUsbDevices.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "devices/UdevScan.h"
#include "devices/UsbDescriptors.h"

namespace {

// A device's descriptors are a few hundred bytes; reading stops here.
constexpr std::size_t kMaxDescriptorBytes = 64 * 1024;

// The drivers bound to the device's interfaces, each once, in name order.
std::string InterfaceDrivers(udev* context, udev_device* device) {
    // The set sorts and removes duplicates: interfaces on usbhid, cdc_acm and cdc_acm give
    // "cdc_acm,usbhid". An interface without a driver adds nothing.
    std::set<std::string> drivers;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate != nullptr) {
        // The parent match also takes in the device itself and other nodes below it; the DEVTYPE
        // match narrows that to interfaces.
        udev_enumerate_add_match_parent(enumerate, device);
        udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_interface");
    }
    ForEachUdevDevice(context, enumerate, [&](udev_device* interface) {
        if (const std::string driver = UdevText(udev_device_get_driver(interface));
            !driver.empty()) {
            drivers.insert(driver);
        }
    });
    std::string text;
    for (const std::string& driver : drivers) text += (text.empty() ? "" : ",") + driver;
    return text;
}

// The device's descriptors as sysfs gives them; empty when they cannot be read.
std::vector<unsigned char> Descriptors(udev_device* device) {
    std::vector<unsigned char> bytes;
    const std::string path = UdevText(udev_device_get_syspath(device)) + "/descriptors";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return bytes;
    bytes.resize(kMaxDescriptorBytes);
    std::size_t got = 0;
    // One read may return less than was asked for, so reading goes on until end of file, an error
    // or a full buffer. What arrived before an error is kept, and the final resize trims the
    // unused rest.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

// Leaves `drivers` empty, as finding them takes a further enumeration. For a device already
// removed, the sysfs attributes can no longer be read, which is why TakeEvents prefers the
// remembered record.
UsbDeviceInfo InfoOf(udev_device* device) {
    UsbDeviceInfo info;
    info.devnode = UdevText(udev_device_get_devnode(device));
    info.usbPath = UdevText(udev_device_get_sysname(device));
    UdevUsbIds ids = ReadUdevUsbIds(device, device);
    info.vendorId = std::move(ids.vendorId);
    info.productId = std::move(ids.productId);
    info.deviceClass = UdevText(udev_device_get_sysattr_value(device, "bDeviceClass"));
    info.manufacturer = UdevText(udev_device_get_sysattr_value(device, "manufacturer"));
    info.product = UdevText(udev_device_get_sysattr_value(device, "product"));
    info.downloadHint = DownloadModeHint(Descriptors(device));
    return info;
}

bool IsUsbDevice(udev_device* device) {
    return UdevText(udev_device_get_devtype(device)) == "usb_device";
}

}  // namespace

UdevUsbDevices::UdevUsbDevices() : m_udev(udev_new()) {}

UdevUsbDevices::~UdevUsbDevices() {
    if (m_monitor != nullptr) udev_monitor_unref(m_monitor);
    if (m_udev != nullptr) udev_unref(m_udev);
}

std::vector<UsbDeviceInfo> UdevUsbDevices::Present(bool withDrivers) {
    std::vector<UsbDeviceInfo> present;
    if (m_udev == nullptr) return present;
    udev_enumerate* enumerate = udev_enumerate_new(m_udev);
    if (enumerate != nullptr) {
        udev_enumerate_add_match_subsystem(enumerate, "usb");
        udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_device");
    }
    ForEachUdevDevice(m_udev, enumerate, [&](udev_device* device) {
        UsbDeviceInfo info = InfoOf(device);
        // The node is the key of m_known and what a caller opens, so a device without one is of no
        // use.
        if (!IsUsbDevice(device) || info.devnode.empty()) return;
        if (withDrivers) info.drivers = InterfaceDrivers(m_udev, device);
        present.push_back(std::move(info));
    });
    return present;
}

// A node already known takes the newer record.
void UdevUsbDevices::Remember(const std::vector<UsbDeviceInfo>& present) {
    for (const UsbDeviceInfo& info : present) m_known[info.devnode] = info;
}

std::string UdevUsbDevices::SerialAt(const std::string& usbPath) {
    if (m_udev == nullptr || usbPath.empty()) return {};
    udev_device* device = udev_device_new_from_subsystem_sysname(m_udev, "usb", usbPath.c_str());
    if (device == nullptr) return {};
    // Interfaces such as 1-1.2:1.0 share the subsystem, so the type is checked too. The
    // attribute's text belongs to the udev device and has to be copied before the unref.
    std::string serial =
        IsUsbDevice(device) ? UdevText(udev_device_get_sysattr_value(device, "serial")) : "";
    udev_device_unref(device);
    return serial;
}

bool UdevUsbDevices::StartWatching() {
    if (m_monitor != nullptr) return true;
    // On failure m_monitor stays null, so a later call tries again.
    m_monitor = StartUdevMonitor(m_udev, "usb", "usb_device");
    if (m_monitor == nullptr) return false;
    // After the monitor runs, so that no device falls between the two.
    Remember(Present());
    return true;
}

int UdevUsbDevices::PollFd() const {
    return m_monitor != nullptr ? udev_monitor_get_fd(m_monitor) : -1;
}

std::vector<UdevUsbEvent> UdevUsbDevices::TakeEvents() {
    std::vector<UdevUsbEvent> events;
    if (m_monitor == nullptr) return events;
    // The monitor's socket is non-blocking: this ends when nothing more waits.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        // Everything needed is copied out before the unref; the `continue` paths below then leak
        // nothing.
        UdevUsbEvent event{UdevText(udev_device_get_action(device)), InfoOf(device)};
        const bool usbDevice = IsUsbDevice(device);
        udev_device_unref(device);
        if (!usbDevice || event.device.devnode.empty()) continue;
        if (event.action == "add") {
            m_known[event.device.devnode] = event.device;
        } else if (event.action == "remove") {
            // A removal of a node never recorded still goes out, with whatever udev can tell of it
            // now.
            const auto it = m_known.find(event.device.devnode);
            if (it != m_known.end()) {
                event.device = std::move(it->second);
                m_known.erase(it);
            }
        } else {
            // Other actions, such as "change" or "bind", neither alter m_known nor reach the
            // caller.
            continue;
        }
        events.push_back(std::move(event));
    }
    return events;
}
