/*
 * Lists the USB ttys present and reports their arrivals and removals from a udev monitor. One
 * reader fills the description of a tty for both uses, and one test decides which ttys count.
 * Descriptions are remembered by node from the start of watching and from arrivals, because at a
 * removal sysfs may no longer show the USB device; the remembered one is then reported. Before
 * StartWatching succeeds there is no descriptor to poll and there are no events.
 */
#include "devices/UdevTtys.h"

#include <dirent.h>
#include <libudev.h>

#include <cstdlib>
#include <utility>

#include "devices/UdevScan.h"

namespace {

// Null is accepted because a tty may have no USB parent; the property then counts as not set.
bool IsSet(udev_device* device, const char* property) {
    return device != nullptr && UdevText(udev_device_get_property_value(device, property)) == "1";
}

// bInterfaceNumber and the like as sysfs writes them: hex digits. -1 when not one.
int HexNumber(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    // An attribute that is missing comes in as empty text and gives -1.
    if (text.empty() || text.size() > 2) return -1;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 16);
    // The whole text must be digits: "0a" gives 10, "1g" gives -1.
    return *end == '\0' ? static_cast<int>(number) : -1;
}

// The interfaces of `interface`'s USB function: its interface association
// when it has one, else, for a CDC-ACM tty, every interface of the device
// that cdc_acm holds.
std::vector<int> FunctionInterfaces(udev_device* usb, udev_device* interface,
                                    const std::string& driver) {
    std::vector<int> numbers;
    const int first = HexNumber(UdevText(udev_device_get_sysattr_value(interface, "iad_bFirstInterface")));
    const int count = HexNumber(UdevText(udev_device_get_sysattr_value(interface, "iad_bInterfaceCount")));
    // First interface 2 with a count of 2 gives 2 and 3. A missing or zero count falls through to
    // the search by driver.
    if (first >= 0 && count > 0) {
        for (int n = first; n < first + count; ++n) numbers.push_back(n);
        return numbers;
    }
    // For other drivers the result stays empty, as nothing here tells which interfaces belong
    // together.
    if (driver != "cdc_acm" || usb == nullptr) return numbers;
    // The device's interfaces are the entries "<device>:<config>.<n>" of its folder.
    const std::string folder = UdevText(udev_device_get_syspath(usb));
    const std::string prefix = UdevText(udev_device_get_sysname(usb)) + ":";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return numbers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The colon in the prefix matters: for device 1-1 it accepts 1-1:1.0 but not 1-1.2, a
        // device behind it.
        if (name.rfind(prefix, 0) != 0) continue;
        udev_device* each =
            udev_device_new_from_syspath(udev_device_get_udev(usb), (folder + "/" + name).c_str());
        if (each == nullptr) continue;
        // Interfaces held by another driver, or by none, are not part of the tty's function. The
        // numbers come in folder order, not sorted.
        if (UdevText(udev_device_get_driver(each)) == driver) {
            const int number =
                HexNumber(UdevText(udev_device_get_sysattr_value(each, "bInterfaceNumber")));
            if (number >= 0) numbers.push_back(number);
        }
        udev_device_unref(each);
    }
    ::closedir(dir);
    return numbers;
}

TtyDeviceInfo InfoOf(udev_device* device) {
    TtyDeviceInfo info;
    info.devnode = UdevText(udev_device_get_devnode(device));
    info.interfaceClass =
        UdevText(udev_device_get_property_value(device, "ORVANE_INTERFACE_CLASS"));
    info.bus = UdevText(udev_device_get_property_value(device, "ID_BUS"));
    // The parents are owned by the device: not released here.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    // Unlike the ids, the USB path has no property to fall back on. It stays empty when sysfs
    // shows no parent, which is why TakeEvents remembers it for removals.
    if (usb != nullptr) info.usbPath = UdevText(udev_device_get_sysname(usb));
    // Where sysfs no longer (or never) shows the USB device, udev's properties do.
    UdevUsbIds ids = ReadUdevUsbIds(usb, device);
    info.vendorId = std::move(ids.vendorId);
    info.productId = std::move(ids.productId);
    udev_device* interface =
        udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
    if (interface != nullptr) {
        info.driver = UdevText(udev_device_get_driver(interface));
        info.interfaceNumber =
            UdevText(udev_device_get_sysattr_value(interface, "bInterfaceNumber"));
    }
    // This fallback must run before FunctionInterfaces, which chooses its method by the driver's
    // name.
    if (info.driver.empty()) {
        info.driver = UdevText(udev_device_get_property_value(device, "ID_USB_DRIVER"));
    }
    if (interface != nullptr) info.functionInterfaces = FunctionInterfaces(usb, interface, info.driver);
    if (info.interfaceNumber.empty()) {
        info.interfaceNumber =
            UdevText(udev_device_get_property_value(device, "ID_USB_INTERFACE_NUM"));
    }
    // One mark is enough, on the tty itself or on its USB device.
    info.modemManagerIgnores = IsSet(device, "ID_MM_DEVICE_IGNORE") ||
                               IsSet(device, "ID_MM_PORT_IGNORE") ||
                               IsSet(usb, "ID_MM_DEVICE_IGNORE");
    return info;
}

// One sign of USB is enough, since a removed tty may have only its properties left. A tty that a
// rule gave an interface class counts even without USB. Those without a node are left out, as the
// node is the key under which ttys are remembered.
bool IsUsbTty(const TtyDeviceInfo& info) {
    return !info.devnode.empty() && (!info.usbPath.empty() || !info.vendorId.empty() ||
                                     info.bus == "usb" || !info.interfaceClass.empty());
}

}  // namespace

// udev_new may give null; Present then returns an empty list and StartWatching returns false.
UdevTtys::UdevTtys() : m_udev(udev_new()) {}

UdevTtys::~UdevTtys() {
    if (m_monitor != nullptr) udev_monitor_unref(m_monitor);
    if (m_udev != nullptr) udev_unref(m_udev);
}

std::vector<TtyDeviceInfo> UdevTtys::Present() {
    std::vector<TtyDeviceInfo> present;
    if (m_udev == nullptr) return present;
    udev_enumerate* enumerate = udev_enumerate_new(m_udev);
    if (enumerate == nullptr) return present;
    udev_enumerate_add_match_subsystem(enumerate, "tty");
    if (udev_enumerate_scan_devices(enumerate) == 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* device =
                udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
            // The tty may have gone since the scan; it is then left out of the list.
            if (device == nullptr) continue;
            TtyDeviceInfo info = InfoOf(device);
            if (IsUsbTty(info)) present.push_back(std::move(info));
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumerate);
    return present;
}

// A later description of the same node replaces the earlier one.
void UdevTtys::Remember(const std::vector<TtyDeviceInfo>& present) {
    for (const TtyDeviceInfo& info : present) m_known[info.devnode] = info;
}

bool UdevTtys::StartWatching() {
    if (m_monitor != nullptr) return true;
    if (m_udev == nullptr) return false;
    udev_monitor* monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (monitor == nullptr) return false;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return false;
    }
    // The member is set only once the monitor receives, so a failed start leaves it null and can
    // be tried again. A tty that arrives just before the list below is made may be both remembered
    // and reported as an arrival.
    m_monitor = monitor;
    // After the monitor runs, so that no tty falls between the two.
    Remember(Present());
    return true;
}

int UdevTtys::PollFd() const { return m_monitor != nullptr ? udev_monitor_get_fd(m_monitor) : -1; }

std::vector<UdevTtyEvent> UdevTtys::TakeEvents() {
    std::vector<UdevTtyEvent> events;
    if (m_monitor == nullptr) return events;
    // The monitor's socket is non-blocking: this ends when nothing more waits.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        // InfoOf copies all its text, so the device can be released before the event is used.
        UdevTtyEvent event{UdevText(udev_device_get_action(device)), InfoOf(device)};
        udev_device_unref(device);
        if (event.action == "add") {
            if (!IsUsbTty(event.device)) continue;
            // An arrival replaces what was remembered for the node, so a reused ttyACM0 does not
            // keep the details of the previous device.
            m_known[event.device.devnode] = event.device;
        } else if (event.action == "remove") {
            const auto it = m_known.find(event.device.devnode);
            if (it != m_known.end()) {
                // The remembered description replaces the one just read, so the removal carries
                // the same USB path, ids and interface number as the arrival. The entry is then
                // dropped, which leaves the node free for another device.
                event.device = std::move(it->second);
                m_known.erase(it);
            } else if (!IsUsbTty(event.device)) {
                // A tty that was not remembered is reported only if its own properties still show
                // that it counts.
                continue;
            }
        } else {
            // Other actions, such as "change", give no event and do not update what is remembered.
            continue;
        }
        events.push_back(std::move(event));
    }
    return events;
}
