/*
 * Holds the libudev steps that several watchers share: reading text that may be null, reading USB
 * ids in one letter case, walking an enumeration and starting a monitor. Ownership differs between
 * them: ForEachUdevDevice releases the enumeration it is given, while the monitor from
 * StartUdevMonitor is the caller's to release.
 */
#include "devices/UdevScan.h"

#include <libudev.h>

#include <cctype>

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string SysAttr(udev_device* device, const char* name) {
    return device != nullptr ? UdevText(udev_device_get_sysattr_value(device, name))
                             : std::string();
}

}  // namespace

std::string UdevText(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

UdevUsbIds ReadUdevUsbIds(udev_device* usb, udev_device* device) {
    UdevUsbIds ids{SysAttr(usb, "idVendor"), SysAttr(usb, "idProduct")};
    // Each id falls back by itself, so one may come from sysfs and the other from a property. A
    // property value of 12AB ends up as 12ab.
    if (ids.vendorId.empty()) {
        ids.vendorId = UdevText(udev_device_get_property_value(device, "ID_VENDOR_ID"));
    }
    if (ids.productId.empty()) {
        ids.productId = UdevText(udev_device_get_property_value(device, "ID_MODEL_ID"));
    }
    return {Lower(ids.vendorId), Lower(ids.productId)};
}

void ForEachUdevDevice(udev* context, udev_enumerate* enumerate,
                       const std::function<void(udev_device*)>& each) {
    if (enumerate == nullptr) return;
    if (udev_enumerate_scan_devices(enumerate) == 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* device =
                udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            // A device may be unplugged between the scan and this lookup; it is then skipped.
            if (device == nullptr) continue;
            // The callback only borrows the device; it has to copy what it wants to keep.
            each(device);
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumerate);
}

udev_monitor* StartUdevMonitor(udev* context, const char* subsystem, const char* devtype) {
    if (context == nullptr) return nullptr;
    // The "udev" source delivers events after the rules have run, so properties set by rules can
    // be read from them.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr) return nullptr;
    // The filter is set before receiving starts, so that events of other subsystems do not queue
    // up.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem, devtype) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return nullptr;
    }
    return monitor;
}
