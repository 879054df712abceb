#include "devices/LockedDeviceBus.h"

std::vector<std::string> CLockedDeviceBus::InterfacePaths(const std::string& classGuid) {
    std::lock_guard lock(m_mutex);
    return m_bus.InterfacePaths(classGuid);
}

std::optional<UsbLinkSettings> CLockedDeviceBus::UsbLinkOf(const std::string& path) {
    std::lock_guard lock(m_mutex);
    return m_bus.UsbLinkOf(path);
}

std::string CLockedDeviceBus::PortPath(int comNumber) {
    std::lock_guard lock(m_mutex);
    return m_bus.PortPath(comNumber);
}

std::string CLockedDeviceBus::UsbPathOf(const std::string& node) {
    std::lock_guard lock(m_mutex);
    return m_bus.UsbPathOf(node);
}

std::string CLockedDeviceBus::UsbSerialAt(const std::string& usbPath) {
    std::lock_guard lock(m_mutex);
    return m_bus.UsbSerialAt(usbPath);
}

bool CLockedDeviceBus::StartWatching() {
    std::lock_guard lock(m_mutex);
    return m_bus.StartWatching();
}

int CLockedDeviceBus::PollFd() const {
    std::lock_guard lock(m_mutex);
    return m_bus.PollFd();
}

std::vector<DeviceChange> CLockedDeviceBus::TakeChanges() {
    std::lock_guard lock(m_mutex);
    return m_bus.TakeChanges();
}
