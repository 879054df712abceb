#pragma once
// The device bus: which download interfaces and COM ports are present, and the
// device-change notifications for their arrival and removal. Two buses give the
// same answers: the virtual bus (a directory a virtual phone populates) and the
// udev bus (real phones). Every entry may carry the USB port path of its
// phone (for example "1-1.2"): a phone keeps its socket when it leaves its boot
// loader and comes back as a modem port, so the path pairs the two.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/UsbLinkSettings.h"

// Event types and device types of a device-change notification.
inline constexpr unsigned DBT_DEVICEARRIVAL = 32768;
inline constexpr unsigned DBT_DEVICEREMOVECOMPLETE = 32772;
inline constexpr unsigned DBT_DEVTYP_PORT = 3;
inline constexpr unsigned DBT_DEVTYP_DEVICEINTERFACE = 5;

// Device interface class of the boot loader's USB download interface.
inline constexpr const char GUID_PDA_DOWNLOAD[] = "{25DBCE51-6C8F-4A72-8A6D-B54C2B4FC835}";

struct DeviceChange {
    unsigned nEventType = 0;     // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
    unsigned dwDeviceType = 0;   // DBT_DEVTYP_DEVICEINTERFACE or DBT_DEVTYP_PORT
    std::string strPortName;     // "COM<n>" for a port record, empty otherwise
    std::string strUsbPath = {};  // USB port path of the entry's phone, "" when unknown
};

// Every operation is pure virtual: a wrapper that forwards the bus (a lock
// around it, say) cannot compile until it forwards each one.
class IDeviceBus {
public:
    virtual ~IDeviceBus() = default;
    // Nodes of the present interfaces of the class, in index order (index 0 first):
    // tty nodes, or usbfs nodes of interfaces reached through usbfs (see UsbLinkOf).
    virtual std::vector<std::string> InterfacePaths(const std::string& classGuid) = 0;
    // How to open `path`, one of InterfacePaths, when it is a usbfs node; nothing
    // for a tty node.
    virtual std::optional<UsbLinkSettings> UsbLinkOf(const std::string& path) = 0;
    // Tty node of present COM port n, or "" when there is none.
    virtual std::string PortPath(int comNumber) = 0;
    // USB port path of the phone of a present interface or port, named by its
    // node as InterfacePaths or PortPath give it; "" when unknown or absent.
    virtual std::string UsbPathOf(const std::string& node) = 0;
    // The USB serial number of the device in the socket at `usbPath` (as
    // UsbPathOf gives it), read while the device is present; "" when it has
    // none, is absent, or the bus knows no serial numbers.
    virtual std::string UsbSerialAt(const std::string& usbPath) = 0;
    // Starts watching; changes of entries present before this call are not reported.
    virtual bool StartWatching() = 0;
    // A descriptor that polls readable while notifications are ready (-1 before StartWatching).
    virtual int PollFd() const = 0;
    // The notifications that are ready, in the order they happened; never blocks.
    virtual std::vector<DeviceChange> TakeChanges() = 0;
};
