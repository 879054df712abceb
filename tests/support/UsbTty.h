#pragma once
// A USB device with one serial interface and its tty, as udev describes them:
// the records a device testbed takes (P:, N:, E:, A: lines), and the sysfs
// paths of the three devices.
#include <string>
#include <utility>
#include <vector>

struct UsbTty {
    std::string usbPath = "1-1.2";  // sysfs name of the USB device: the socket it is in
    std::string vendor = "1d6b";    // idVendor, four hex digits
    std::string product = "0001";   // idProduct, four hex digits
    std::string node = "ttyACM0";   // /dev/<node>
    unsigned minor = 64;  // the tty's dev is 4:minor (major 4: isatty holds); distinct per node
    std::string driver = "cdc_acm";
    std::string serial;  // the USB device's serial number attribute, none when empty
    // More udev properties of the tty (ORVANE_INTERFACE_CLASS, ...).
    std::vector<std::pair<std::string, std::string>> properties;

    std::string DevicePath() const;     // /sys/devices/.../1-1.2
    std::string InterfacePath() const;  // .../1-1.2/1-1.2:1.0
    std::string TtyPath() const;        // .../1-1.2:1.0/tty/ttyACM0
    std::string DevNode() const { return "/dev/" + node; }
};

// The three records, USB device first, as add_from_string takes them.
std::string UsbTtyRecords(const UsbTty& tty);
