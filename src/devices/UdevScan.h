#pragma once
// The two libudev calls every udev watcher makes: the devices of an
// enumeration, one by one, and a monitor of one subsystem.
#include <functional>
#include <string>

struct udev;
struct udev_device;
struct udev_enumerate;
struct udev_monitor;

// `text`, or "" for null.
std::string UdevText(const char* text);

// The vendor and product ids of USB device `usb` in lower case, read from
// sysfs, else (a removal: sysfs no longer shows it) from the udev properties
// of `device` (the USB device itself or a node below it). `usb` may be null.
struct UdevUsbIds {
    std::string vendorId;
    std::string productId;
};
UdevUsbIds ReadUdevUsbIds(udev_device* usb, udev_device* device);

// Calls `each` with every device `enumerate` (set up by the caller, released
// here) finds; the device is released after the call.
void ForEachUdevDevice(udev* context, udev_enumerate* enumerate,
                       const std::function<void(udev_device*)>& each);

// A monitor of udev's events for `subsystem` (and `devtype`, when not null),
// receiving; null when it cannot be made.
udev_monitor* StartUdevMonitor(udev* context, const char* subsystem, const char* devtype);
