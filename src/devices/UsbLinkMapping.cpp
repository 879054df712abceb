/*
 * Decides which USB devices are opened through usbfs rather than through a tty, and turns their
 * comings and goings into device notifications. IsInterface is the central test: it finds the
 * model by ids through ModelOf, then for an auto model looks for a matching tty in the list passed
 * in. The queries run it afresh on every call, so their answers follow the lists the caller
 * supplies. OnEvent, TakePresent and TakeOvertaken share m_told, the devices whose removal is
 * still to be told; telling a removal erases the entry, so one arrival is not followed by two
 * removals.
 */
#include "devices/UsbLinkMapping.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "devices/UdevTtyMapping.h"

namespace {

// Text that does not parse never matches, not even an id of 0, the value `parsed` starts with.
bool SameId(const std::string& text, std::uint16_t id) {
    std::uint16_t parsed = 0;
    return ParseUsbId(text, parsed) && parsed == id;
}

// bInterfaceNumber as sysfs and udev write it: two hex digits. -1 when not one.
int InterfaceNumberOf(const std::string& text) {
    if (text.empty() || text.size() > 2) return -1;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 16);
    return *end == '\0' ? static_cast<int>(number) : -1;
}

}  // namespace

bool IsTtyOfInterface(const TtyDeviceInfo& tty, const UsbDeviceInfo& device,
                      int interfaceNumber) {
    if (tty.usbPath.empty() || tty.usbPath != device.usbPath) return false;
    const int number = InterfaceNumberOf(tty.interfaceNumber);
    // An unknown number counts as a match, so an auto model is then left to the tty. For download
    // interface 1, a tty numbered "00" whose function is {0, 1} fails this test but is found by
    // the search below.
    if (number < 0 || number == interfaceNumber) return true;
    // One USB function, one download interface: CDC-ACM hangs the tty on the
    // communication interface, the bulk endpoints are on the data interface.
    return std::find(tty.functionInterfaces.begin(), tty.functionInterfaces.end(),
                     interfaceNumber) != tty.functionInterfaces.end();
}

UsbLinkMapping::UsbLinkMapping(std::vector<PhoneModel> models) : m_models(std::move(models)) {}

bool UsbLinkMapping::Used() const {
    return std::any_of(m_models.begin(), m_models.end(), [](const PhoneModel& model) {
        return model.downloadLink != DownloadLinkKind::Tty;
    });
}

const PhoneModel* UsbLinkMapping::ModelOf(const UsbDeviceInfo& device) const {
    // A device without a node can be neither opened nor keyed in m_told.
    if (device.devnode.empty()) return nullptr;
    for (const PhoneModel& model : m_models) {
        // The first match in list order wins when models share ids. The pointer returned refers
        // into m_models, so it must not outlive this object.
        if (model.downloadLink != DownloadLinkKind::Tty && SameId(device.vendorId, model.vendor) &&
            SameId(device.productId, model.download)) {
            return &model;
        }
    }
    return nullptr;
}

bool UsbLinkMapping::IsInterface(const UsbDeviceInfo& device,
                                 const std::vector<TtyDeviceInfo>& ttys) const {
    const PhoneModel* model = ModelOf(device);
    if (model == nullptr) return false;
    // A usb model is accepted whatever ttys are present, so TakeOvertaken does not drop it.
    if (model->downloadLink == DownloadLinkKind::Usb) return true;
    return std::none_of(ttys.begin(), ttys.end(), [&](const TtyDeviceInfo& tty) {
        return IsTtyOfInterface(tty, device, model->usb.interfaceNumber);
    });
}

std::vector<std::string> UsbLinkMapping::InterfaceNodes(
    const std::vector<UsbDeviceInfo>& present, const std::vector<TtyDeviceInfo>& ttys) const {
    std::vector<std::string> nodes;
    for (const UsbDeviceInfo& device : present) {
        if (IsInterface(device, ttys)) nodes.push_back(device.devnode);
    }
    std::sort(nodes.begin(), nodes.end(), NodeNameLess);
    return nodes;
}

std::optional<UsbLinkSettings> UsbLinkMapping::SettingsOf(
    const std::string& node, const std::vector<UsbDeviceInfo>& present,
    const std::vector<TtyDeviceInfo>& ttys) const {
    for (const UsbDeviceInfo& device : present) {
        // ModelOf is not null here, since IsInterface has just found a model for the same device.
        if (device.devnode == node && IsInterface(device, ttys)) return ModelOf(device)->usb;
    }
    return std::nullopt;
}

std::string UsbLinkMapping::UsbPathOf(const std::string& node,
                                      const std::vector<UsbDeviceInfo>& present,
                                      const std::vector<TtyDeviceInfo>& ttys) const {
    for (const UsbDeviceInfo& device : present) {
        if (device.devnode == node && IsInterface(device, ttys)) return device.usbPath;
    }
    return {};
}

void UsbLinkMapping::TakePresent(const std::vector<UsbDeviceInfo>& present,
                                 const std::vector<TtyDeviceInfo>& ttys) {
    for (const UsbDeviceInfo& device : present) {
        // Recorded without a notification, so that a later "remove" for the node finds an entry to
        // erase.
        if (IsInterface(device, ttys)) m_told[device.devnode] = device;
    }
}

std::optional<DeviceChange> UsbLinkMapping::OnEvent(const std::string& action,
                                                    const UsbDeviceInfo& device,
                                                    const std::vector<TtyDeviceInfo>& ttys) {
    DeviceChange change;
    change.dwDeviceType = DBT_DEVTYP_DEVICEINTERFACE;
    change.strUsbPath = device.usbPath;
    if (action == "add") {
        if (!IsInterface(device, ttys)) return std::nullopt;
        m_told[device.devnode] = device;
        change.nEventType = DBT_DEVICEARRIVAL;
        return change;
    }
    if (action == "remove") {
        // Looks up the node alone, without testing ids or ttys again: what counts is whether the
        // device was recorded, not what it would qualify as now. A device already dropped by
        // TakeOvertaken gives nothing here.
        if (m_told.erase(device.devnode) == 0) return std::nullopt;
        change.nEventType = DBT_DEVICEREMOVECOMPLETE;
        return change;
    }
    return std::nullopt;
}

std::vector<DeviceChange> UsbLinkMapping::TakeOvertaken(const std::vector<TtyDeviceInfo>& ttys) {
    std::vector<DeviceChange> changes;
    for (auto it = m_told.begin(); it != m_told.end();) {
        if (IsInterface(it->second, ttys)) {
            ++it;
            continue;
        }
        DeviceChange change;
        change.nEventType = DBT_DEVICEREMOVECOMPLETE;
        change.dwDeviceType = DBT_DEVTYP_DEVICEINTERFACE;
        change.strUsbPath = it->second.usbPath;
        changes.push_back(std::move(change));
        // Erasing invalidates `it`, so the loop goes on from the iterator erase returns; the path
        // was copied out before this.
        it = m_told.erase(it);
    }
    return changes;
}
