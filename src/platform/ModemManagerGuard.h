#pragma once
// Keeps ModemManager off a phone while it is written: a probe of a serial port
// it takes for a modem corrupts a transfer. When ModemManager runs and already
// has a modem for the phone's USB device (its `Device` is the device's sysfs
// path), the modem is inhibited (InhibitDevice with that path, true) until the
// run's end; ModemManager gives it back by itself when this program leaves
// the bus. When ModemManager runs and the phone's devices carry no
// ID_MM_DEVICE_IGNORE, the run's log is told once that it may probe the port,
// or that it refused the inhibition (its polkit policy asks an ordinary user
// for an administrator's password, which a run never prompts for).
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
// The line for the run's log when ModemManager refused to inhibit the phone's
// modem (`refusal`: its error) and the rules do not keep it away.
std::string ModemManagerRefusalNotice(const std::string& usbPath, const std::string& refusal);

class CModemManagerGuard {
public:
    // Inhibits ModemManager's modem for `device` when there is one; returns the
    // line for the run's log ("" for nothing). On success Inhibited() names
    // the modem until Release.
    std::string Guard(CSystemBus& bus, const std::string& usbPath, const PhoneUsbDevice& device);
    // Inhibits the modem for `device` when ModemManager has one now and none
    // is inhibited by the ModemManager that runs now: the modem port of a
    // phone comes up in the middle of its run, or ModemManager restarted (an
    // upgrade, a crash) and the new one holds nothing of the old one's.
    // Returns the line for the run's log when it was refused and nothing was
    // said yet.
    std::string GuardAgain(CSystemBus& bus, const PhoneUsbDevice& device);
    // Gives back what Guard inhibited, to the ModemManager that holds it.
    void Release(CSystemBus& bus);
    const std::string& Inhibited() const { return m_uid; }

private:
    std::string InhibitModemOf(CSystemBus& bus, const PhoneUsbDevice& device, bool atBeginning);

    std::string m_uid;      // the inhibited modem's Device, "" when none
    std::string m_owner;    // the unique bus name of the ModemManager that holds it
    std::string m_usbPath;  // the phone's USB path, for the run's log
    bool m_bTold = false;   // the run's log was told of ModemManager
};

// The `Device` of ModemManager's modems is `syspath` for one of them.
bool ModemManagerHasModemAt(CSystemBus& bus, const std::string& syspath);
