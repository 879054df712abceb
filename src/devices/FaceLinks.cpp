/*
 * Words how a tty or USB device is reached, after RoleOf has matched its ids to a phone model. USB
 * devices are put into a TtyDeviceInfo first, so both kinds go through the same matching.
 */
#include "devices/FaceLinks.h"

#include <algorithm>

#include "devices/UsbLinkMapping.h"

TtyRole RoleOfUsbDevice(const UsbDeviceInfo& device, const std::vector<PhoneModel>& models) {
    // The ids decide, as for a tty; a USB device carries no class mark.
    TtyDeviceInfo ids;
    ids.devnode = device.devnode;
    ids.vendorId = device.vendorId;
    ids.productId = device.productId;
    return RoleOf(ids, models);
}

std::string LinkOfTty(const TtyDeviceInfo& tty, const std::vector<PhoneModel>& models) {
    const TtyRole role = RoleOf(tty, models);
    if (role.kind == TtyRoleKind::Other) return "-";
    // Only a model set to usb leaves its download tty unused; with auto the answer is still "tty".
    // The role may come without a model, hence the null check.
    if (role.kind == TtyRoleKind::Download && role.model != nullptr &&
        role.model->downloadLink == DownloadLinkKind::Usb) {
        return "unused (usb link)";
    }
    return "tty";
}

bool HasTty(const UsbDeviceInfo& device, const std::vector<TtyDeviceInfo>& ttys) {
    return std::any_of(ttys.begin(), ttys.end(), [&](const TtyDeviceInfo& tty) {
        // An empty path means unknown, and two unknown paths must not count as the same device.
        return !tty.usbPath.empty() && tty.usbPath == device.usbPath;
    });
}

std::string LinkOfUsbDevice(const UsbDeviceInfo& device, const std::vector<TtyDeviceInfo>& ttys,
                            const std::vector<PhoneModel>& models) {
    const TtyRole role = RoleOfUsbDevice(device, models);
    if (role.kind == TtyRoleKind::Other) return "-";
    if (role.kind == TtyRoleKind::Download && UsbLinkMapping(models).IsInterface(device, ttys)) {
        return "usb";
    }
    return HasTty(device, ttys) ? "tty" : "tty (none present)";
}
