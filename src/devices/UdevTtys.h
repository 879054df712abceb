#pragma once
// The USB ttys udev knows: those present now, and a monitor on subsystem tty
// for their arrivals and removals. A tty counts as USB when it has a USB
// device above it, ID_BUS=usb, or the ORVANE_INTERFACE_CLASS property.
// Each record carries the ids, sysfs name and driver of its USB device. A
// removal carries what the tty's arrival (or the first enumeration) showed, as
// the device is gone from sysfs by then.
#include <map>
#include <string>
#include <vector>

#include "devices/UsbTty.h"

struct udev;
struct udev_monitor;

struct UdevTtyEvent {
    std::string action;  // "add" or "remove"
    TtyDeviceInfo device;
};

class UdevTtys {
public:
    UdevTtys();
    ~UdevTtys();
    UdevTtys(const UdevTtys&) = delete;
    UdevTtys& operator=(const UdevTtys&) = delete;

    // False when no udev context could be made (then nothing is ever present).
    bool Usable() const { return m_udev != nullptr; }
    // The USB ttys present now, in no particular order.
    std::vector<TtyDeviceInfo> Present();

    // Starts the monitor; true when it runs (also when it already did).
    bool StartWatching();
    // Polls readable while events wait; -1 before StartWatching.
    int PollFd() const;
    // The arrivals and removals of USB ttys that are ready, in order; never blocks.
    std::vector<UdevTtyEvent> TakeEvents();

private:
    void Remember(const std::vector<TtyDeviceInfo>& present);

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::map<std::string, TtyDeviceInfo> m_known;  // by node, while present
};
