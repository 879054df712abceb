#pragma once
// How tty devices seen by udev become download interfaces and COM ports, kept
// apart from libudev so that it can be checked without a udev daemon.
//  - a download interface of a class is a tty whose ORVANE_INTERFACE_CLASS
//    property equals the class GUID (upper case, with braces);
//  - every other tty on USB (ID_BUS=usb) is a COM port, numbered lowest free
//    from 1, the number kept for its node while the program runs.
#include <optional>
#include <string>
#include <vector>

#include "platform/ComNames.h"
#include "platform/DeviceBus.h"

struct TtyDeviceInfo {
    std::string devnode;         // /dev/ttyACM0
    std::string interfaceClass;  // ORVANE_INTERFACE_CLASS, or ""
    std::string bus;             // ID_BUS, or ""
};

// Orders node names so that a trailing number counts as a number (ttyACM2 < ttyACM10).
bool NodeNameLess(const std::string& a, const std::string& b);

class UdevTtyMapping {
public:
    explicit UdevTtyMapping(std::string classGuid = GUID_PDA_DOWNLOAD);

    bool IsInterface(const TtyDeviceInfo& device, const std::string& classGuid) const;
    bool IsComPort(const TtyDeviceInfo& device) const;

    // Nodes of the present interfaces of the class, in index order.
    std::vector<std::string> InterfaceNodes(const std::vector<TtyDeviceInfo>& present,
                                            const std::string& classGuid) const;
    // Gives the present COM ports their numbers, in node order.
    void NumberPorts(const std::vector<TtyDeviceInfo>& present);
    // Node of present COM port n, or "".
    std::string PortNode(const std::vector<TtyDeviceInfo>& present, int comNumber) const;
    // The notification for a udev event ("add", "remove"; others give none).
    std::optional<DeviceChange> OnEvent(const std::string& action, const TtyDeviceInfo& device);

    const ComNumberTable& Numbers() const { return m_numbers; }

private:
    std::string m_classGuid;
    ComNumberTable m_numbers;
};
