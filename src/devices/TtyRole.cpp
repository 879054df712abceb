/*
 * Decides what a tty is by comparing its USB ids, as numbers, with those of the phone models, and
 * then its class property with the class GUID. The role points into the caller's model list, so
 * that list must outlive it. DescribeRole puts a role into words.
 */
#include "devices/TtyRole.h"

#include <cctype>

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text that ParseUsbId rejects matches no id, so a tty with unknown ids is not taken for a
// model's.
bool SameId(const std::string& text, std::uint16_t id) {
    std::uint16_t parsed = 0;
    return ParseUsbId(text, parsed) && parsed == id;
}

}  // namespace

TtyRole RoleOf(const TtyDeviceInfo& device, const std::vector<PhoneModel>& models,
               const std::string& classGuid) {
    TtyRole role;
    if (device.devnode.empty()) return role;
    for (const PhoneModel& model : models) {
        if (!SameId(device.vendorId, model.vendor)) continue;
        if (SameId(device.productId, model.download)) return {TtyRoleKind::Download, &model};
        // A modem match is kept but not returned yet: a later model may have the same ids as its
        // download interface, and that wins. Of several modem matches the last one stays.
        if (model.modem && SameId(device.productId, *model.modem)) role = {TtyRoleKind::Modem, &model};
    }
    // Sites that mark the interface in their own rules: the mark wins.
    if (!device.interfaceClass.empty() && device.interfaceClass == Upper(classGuid)) {
        // Only the GUID is upper-cased here, so a property written in lower case does not match.
        // The mark replaces a modem role found above.
        return {TtyRoleKind::Download, nullptr};
    }
    return role;
}

std::string DescribeRole(const TtyRole& role) {
    switch (role.kind) {
        case TtyRoleKind::Download:
            return role.model != nullptr ? "download interface of model " + role.model->Label()
                                         : "download interface (ORVANE_INTERFACE_CLASS)";
        case TtyRoleKind::Modem:
            // RoleOf gives no Modem role without a model, so the pointer is used unchecked here,
            // unlike in the download case.
            return "modem port of model " + role.model->Label();
        case TtyRoleKind::Other:
            break;
    }
    return "other";
}
