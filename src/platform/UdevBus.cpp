/*
 * Answers device queries by listing the ttys present through m_ttys and letting m_mapping
 * interpret them. Monitor events pass through the same mapping, so queries and changes share its
 * port numbers.
 */
#include "platform/UdevBus.h"

#include <utility>

// The string is copied into m_classGuid first, then moved into m_mapping; this relies on the
// members' declaration order.
UdevBus::UdevBus(std::vector<PhoneModel> models, std::string classGuid)
    : m_classGuid(classGuid), m_mapping(std::move(models), std::move(classGuid)) {}

std::vector<std::string> UdevBus::InterfacePaths(const std::string& classGuid) {
    return m_mapping.InterfaceNodes(m_ttys.Present(), classGuid);
}

std::string UdevBus::PortPath(int comNumber) {
    if (comNumber <= 0) return {};
    const std::vector<TtyDeviceInfo> present = m_ttys.Present();
    // Numbers the same snapshot the lookup uses, so a port not seen before can be found.
    m_mapping.NumberPorts(present);
    return m_mapping.PortNode(present, comNumber);
}

std::string UdevBus::UsbPathOf(const std::string& node) {
    return m_mapping.UsbPathOf(m_ttys.Present(), node);
}

bool UdevBus::StartWatching() {
    if (m_ttys.PollFd() >= 0) return true;
    if (!m_ttys.StartWatching()) return false;
    // Ports present now keep the numbers they get here, in node order.
    m_mapping.NumberPorts(m_ttys.Present());
    return true;
}

int UdevBus::PollFd() const { return m_ttys.PollFd(); }

std::vector<DeviceChange> UdevBus::TakeChanges() {
    std::vector<DeviceChange> changes;
    for (const UdevTtyEvent& event : m_ttys.TakeEvents()) {
        // Events for which the mapping yields no change are dropped.
        if (auto change = m_mapping.OnEvent(event.action, event.device)) {
            changes.push_back(std::move(*change));
        }
    }
    return changes;
}
