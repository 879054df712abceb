#pragma once
// Keeps ModemManager off a phone while it is written: a probe of a serial port
// it takes for a modem corrupts a transfer. When ModemManager runs and already
// has a modem for the phone's USB device (its `Device` is the device's sysfs
// path), the modem is inhibited (InhibitDevice with that path, true) until the
// run's end; ModemManager gives it back by itself when this program leaves
// the bus. When ModemManager runs and the phone's devices carry no
// ID_MM_DEVICE_IGNORE, the run's log is told that it may probe the port.
// When ModemManager does not run, nothing is done and nothing is said.
#include <string>

#include "platform/SystemBus.h"

// What udev says of a phone's USB device.
struct PhoneUsbDevice {
    std::string syspath;  // its sysfs path (/sys/devices/...), "" when not found
    // ID_MM_DEVICE_IGNORE=1 is set on the device or a tty below it.
    bool modemManagerIgnores = false;
};

// The line for the run's log when ModemManager may probe the phone's port.
std::string ModemManagerProbeNotice(const std::string& usbPath);

class CModemManagerGuard {
public:
    // Inhibits ModemManager's modem for `device` when there is one; returns the
    // line for the run's log ("" for nothing). On success Inhibited() names
    // the modem until Release.
    std::string Guard(CSystemBus& bus, const std::string& usbPath, const PhoneUsbDevice& device);
    // Inhibits the modem for `device` when ModemManager has one now and none
    // is inhibited yet: the modem port of a phone comes up in the middle of
    // its run. Says nothing: the run's log was told at Guard.
    void GuardAgain(CSystemBus& bus, const PhoneUsbDevice& device);
    // Gives back what Guard inhibited.
    void Release(CSystemBus& bus);
    const std::string& Inhibited() const { return m_uid; }

private:
    void InhibitModemOf(CSystemBus& bus, const PhoneUsbDevice& device);

    std::string m_uid;  // the inhibited modem's Device, "" when none
};

// The `Device` of ModemManager's modems is `syspath` for one of them.
bool ModemManagerHasModemAt(CSystemBus& bus, const std::string& syspath);
