#pragma once
// A USB device as udev shows it (subsystem usb, device type usb_device): what
// the usbfs link opens, and what `orvane-cli devices` lists of a device that
// has no tty.
#include <string>

struct UsbDeviceInfo {
    std::string devnode;      // its usbfs node: /dev/bus/usb/001/002
    std::string usbPath;      // its sysfs name, the socket it is in: 1-1.2
    std::string vendorId;     // idVendor, lower case, or ""
    std::string productId;    // idProduct, lower case, or ""
    std::string deviceClass;  // bDeviceClass ("09": a hub), or ""
    std::string drivers;      // the kernel drivers bound to its interfaces ("cdc_acm"), or ""
    std::string manufacturer;  // its manufacturer string, or ""
    std::string product;       // its product string, or ""
    // What may make it a phone in download mode (DownloadModeHint), or "".
    std::string downloadHint;

    bool IsHub() const { return deviceClass == "09"; }
};
