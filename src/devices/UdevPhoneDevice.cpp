/*
 * Finds one USB device by its sysfs name and reports its path and whether udev's rules tell
 * ModemManager to ignore it. The udev context lives for this one call, and what was not found
 * keeps its default value.
 */
#include "devices/UdevPhoneDevice.h"

#include <libudev.h>

#include "devices/UdevScan.h"

namespace {
bool Ignored(udev_device* device) {
    return UdevText(udev_device_get_property_value(device, "ID_MM_DEVICE_IGNORE")) == "1";
}
}  // namespace

PhoneUsbDevice LookUpPhoneUsbDevice(const std::string& usbPath) {
    PhoneUsbDevice found;
    if (usbPath.empty()) return found;
    udev* context = udev_new();
    if (context == nullptr) return found;
    udev_device* device = udev_device_new_from_subsystem_sysname(context, "usb", usbPath.c_str());
    // USB interfaces, with names such as 1-1.2:1.0, are in subsystem usb too; the device type
    // keeps them out.
    if (device != nullptr && UdevText(udev_device_get_devtype(device)) == "usb_device") {
        found.syspath = UdevText(udev_device_get_syspath(device));
        found.modemManagerIgnores = Ignored(device);
        // The rules mark the phone's ttys too; one marked tty says the rules are there.
        udev_enumerate* ttys = udev_enumerate_new(context);
        if (ttys != nullptr) {
            // The parent match limits the list to ttys below this device, so another phone's mark
            // does not count.
            udev_enumerate_add_match_parent(ttys, device);
            udev_enumerate_add_match_subsystem(ttys, "tty");
        }
        // ForEachUdevDevice releases the enumeration and accepts null, so there is no unref here.
        // The marks are joined by "or": an unmarked device with one marked tty gives true.
        ForEachUdevDevice(context, ttys, [&](udev_device* tty) {
            found.modemManagerIgnores = found.modemManagerIgnores || Ignored(tty);
        });
    }
    if (device != nullptr) udev_device_unref(device);
    udev_unref(context);
    return found;
}
