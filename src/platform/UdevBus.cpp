#include "platform/UdevBus.h"

#include <libudev.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

std::string Text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

TtyDeviceInfo InfoOf(udev_device* device) {
    TtyDeviceInfo info;
    info.devnode = Text(udev_device_get_devnode(device));
    info.interfaceClass = Text(udev_device_get_property_value(device, "ORVANE_INTERFACE_CLASS"));
    info.bus = Text(udev_device_get_property_value(device, "ID_BUS"));
    return info;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

UdevBus::UdevBus(std::string classGuid)
    : m_classGuid(std::move(classGuid)), m_udev(udev_new()), m_mapping(m_classGuid) {}

UdevBus::~UdevBus() {
    if (m_monitor != nullptr) udev_monitor_unref(m_monitor);
    if (m_udev != nullptr) udev_unref(m_udev);
}

std::vector<TtyDeviceInfo> UdevBus::PresentTtys(const std::string& classGuid) {
    std::vector<TtyDeviceInfo> present;
    if (m_udev == nullptr) return present;
    udev_enumerate* enumerate = udev_enumerate_new(m_udev);
    if (enumerate == nullptr) return present;
    udev_enumerate_add_match_subsystem(enumerate, "tty");
    // Property matches are alternatives: USB ttys, or interfaces of the class.
    udev_enumerate_add_match_property(enumerate, "ID_BUS", "usb");
    udev_enumerate_add_match_property(enumerate, "ORVANE_INTERFACE_CLASS",
                                      Upper(classGuid).c_str());
    if (udev_enumerate_scan_devices(enumerate) == 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* device =
                udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
            if (device == nullptr) continue;
            TtyDeviceInfo info = InfoOf(device);
            if (!info.devnode.empty()) present.push_back(std::move(info));
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumerate);
    return present;
}

std::vector<std::string> UdevBus::InterfacePaths(const std::string& classGuid) {
    return m_mapping.InterfaceNodes(PresentTtys(classGuid), classGuid);
}

std::string UdevBus::PortPath(int comNumber) {
    if (comNumber <= 0) return {};
    const std::vector<TtyDeviceInfo> present = PresentTtys(m_classGuid);
    m_mapping.NumberPorts(present);
    return m_mapping.PortNode(present, comNumber);
}

bool UdevBus::StartWatching() {
    if (m_monitor != nullptr) return true;
    if (m_udev == nullptr) return false;
    // Ports present now keep the numbers they get here, in node order.
    m_mapping.NumberPorts(PresentTtys(m_classGuid));
    udev_monitor* monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (monitor == nullptr) return false;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return false;
    }
    m_monitor = monitor;
    return true;
}

int UdevBus::PollFd() const { return m_monitor != nullptr ? udev_monitor_get_fd(m_monitor) : -1; }

std::vector<DeviceChange> UdevBus::TakeChanges() {
    std::vector<DeviceChange> changes;
    if (m_monitor == nullptr) return changes;
    // The monitor's socket is non-blocking: this ends when nothing more waits.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const std::string action = Text(udev_device_get_action(device));
        if (auto change = m_mapping.OnEvent(action, InfoOf(device))) {
            changes.push_back(std::move(*change));
        }
        udev_device_unref(device);
    }
    return changes;
}
