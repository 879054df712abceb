#pragma once
// A tty device as udev shows it, with the USB device it belongs to.
#include <string>
#include <vector>

struct TtyDeviceInfo {
    std::string devnode;         // /dev/ttyACM0
    std::string interfaceClass;  // ORVANE_INTERFACE_CLASS, or ""
    std::string bus;             // ID_BUS, or ""
    std::string vendorId;        // its USB device's idVendor (ID_VENDOR_ID), lower case, or ""
    std::string productId;       // its USB device's idProduct (ID_MODEL_ID), lower case, or ""
    std::string usbPath;         // the sysfs name of its USB device (1-1.2), or ""
    std::string driver;          // the kernel driver of its USB interface (cdc_acm), or ""
    std::string interfaceNumber;  // bInterfaceNumber of that interface, two hex digits, or ""
    // The interface numbers of the USB function that interface belongs to, its
    // own among them: those of its interface association, or for a CDC-ACM
    // tty the interfaces its driver holds (the data interface with the bulk
    // endpoints beside the communication interface the tty hangs on). Empty
    // when not known.
    std::vector<int> functionInterfaces;
    bool modemManagerIgnores = false;  // ID_MM_DEVICE_IGNORE or ID_MM_PORT_IGNORE is set
};
