#pragma once
// The USB devices udev knows (subsystem usb, device type usb_device): those
// present now, and a monitor of their arrivals and removals, apart from the
// tty monitor. A removal carries what the device's arrival (or the first
// enumeration) showed, as the device is gone from sysfs by then.
#include <map>
#include <string>
#include <vector>

#include "devices/UsbDeviceInfo.h"

struct udev;
struct udev_monitor;

struct UdevUsbEvent {
    std::string action;  // "add" or "remove"
    UsbDeviceInfo device;
};

class UdevUsbDevices {
public:
    UdevUsbDevices();
    ~UdevUsbDevices();
    UdevUsbDevices(const UdevUsbDevices&) = delete;
    UdevUsbDevices& operator=(const UdevUsbDevices&) = delete;

    // False when no udev context could be made (then nothing is ever present).
    bool Usable() const { return m_udev != nullptr; }
    // The USB devices with a usbfs node present now, in no particular order;
    // with `withDrivers`, each with the drivers of its interfaces (another look each).
    std::vector<UsbDeviceInfo> Present(bool withDrivers = false);

    // The serial number (sysfs attribute "serial") of the USB device named
    // `usbPath` (its sysfs name, 1-1.2), "" when it has none or is absent.
    std::string SerialAt(const std::string& usbPath);

    // Starts the monitor; true when it runs (also when it already did).
    bool StartWatching();
    // Polls readable while events wait; -1 before StartWatching.
    int PollFd() const;
    // The arrivals and removals that are ready, in order; never blocks.
    std::vector<UdevUsbEvent> TakeEvents();

private:
    void Remember(const std::vector<UsbDeviceInfo>& present);

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::map<std::string, UsbDeviceInfo> m_known;  // by node, while present
};
