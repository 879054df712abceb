/*
 * Turns descriptions of ttys into roles, interface lists, COM numbers and notifications, without
 * calling udev. A role starts from the ids and the class mark; recorded state then narrows it to
 * one modem tty per phone, or widens it to ports learnt on a hand-over path. SawDownloadFaces
 * should see the ttys present at the start before NumberPorts does. After that OnEvent has to get
 * the arrivals and removals, since it keeps the recorded state current.
 */
#include "devices/UdevTtyMapping.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Splits "ttyACM12" into "ttyACM" and 12 (-1 when there is no trailing number).
std::pair<std::string, long> SplitTrailingNumber(const std::string& name) {
    std::size_t at = name.size();
    while (at > 0 && std::isdigit(static_cast<unsigned char>(name[at - 1])) != 0) --at;
    // Names with absurdly long digit runs compare as text.
    if (at == name.size() || name.size() - at > 9) return {name, -1};
    // At most nine digits get here, so std::stol stays in range even where long has 32 bits. For
    // ttyACM12 the loop stops at 6, which gives ttyACM and 12.
    return {name.substr(0, at), std::stol(name.substr(at))};
}

}  // namespace

bool NodeNameLess(const std::string& a, const std::string& b) {
    const auto [stemA, numberA] = SplitTrailingNumber(a);
    const auto [stemB, numberB] = SplitTrailingNumber(b);
    if (stemA != stemB) return a < b;
    if (numberA != numberB) return numberA < numberB;
    // The same stem and number can still be different names, such as ttyACM2 and ttyACM02; the
    // text then decides.
    return a < b;
}

UdevTtyMapping::UdevTtyMapping(std::vector<PhoneModel> models, std::string classGuid)
    : m_models(std::move(models)), m_classGuid(std::move(classGuid)) {}

TtyRole UdevTtyMapping::RoleOf(const TtyDeviceInfo& device) const {
    return LearntRoleOf(device);
}

// bInterfaceNumber as udev gives it (two hex digits); -1 when unknown.
static int InterfaceNumber(const std::string& text) {
    if (text.empty() || text.size() > 2 || std::isxdigit(static_cast<unsigned char>(text[0])) == 0) {
        return -1;
    }
    // The digits are hexadecimal: "0a" gives 10.
    return static_cast<int>(std::stoul(text, nullptr, 16));
}

// Chooses by the model's modem interface if it names one, else by the lowest interface number
// recorded for the USB path. With interfaces 2 and 4 recorded on 1-1.2, the tty on 4 finds the
// lower 2 and is refused, and the one on 2 is chosen. The answer depends on m_modemTtys, so ttys
// have to be recorded before they are asked about.
bool UdevTtyMapping::IsChosenModemTty(const TtyDeviceInfo& device, const PhoneModel& model) const {
    const int number = InterfaceNumber(device.interfaceNumber);
    // An unknown number cannot be compared, so such a tty is accepted, here and below.
    if (model.modemInterface) return number < 0 || number == *model.modemInterface;
    if (number < 0 || device.usbPath.empty()) return true;
    // Entries with number -1 are passed over; being lowest, they would otherwise win over known
    // numbers.
    for (const auto& [node, seen] : m_modemTtys) {
        if (node != device.devnode && seen.first == device.usbPath && seen.second >= 0 &&
            seen.second < number) {
            return false;
        }
    }
    return true;
}

TtyRole UdevTtyMapping::LearntRoleOf(const TtyDeviceInfo& device) const {
    const TtyRole role = ::RoleOf(device, m_models, m_classGuid);
    // A modem tty that was not chosen becomes Other at once and is not looked up among the learnt
    // ports.
    if (role.kind == TtyRoleKind::Modem && !IsChosenModemTty(device, *role.model)) return {};
    if (role.kind != TtyRoleKind::Other) return role;
    const auto learnt = m_learntPorts.find(device.devnode);
    if (learnt == m_learntPorts.end()) return role;
    // The role points into m_models, so it must not be used after this mapping is gone.
    return {TtyRoleKind::Modem, &m_models[learnt->second]};
}

void UdevTtyMapping::SawDownloadFace(const std::string& usbPath, const std::string& vendorId,
                                     const std::string& productId) {
    if (usbPath.empty()) return;
    std::uint16_t vendor = 0, product = 0;
    // Ids that do not parse leave the path unrecorded.
    if (!ParseUsbId(vendorId, vendor) || !ParseUsbId(productId, product)) return;
    for (std::size_t i = 0; i < m_models.size(); ++i) {
        const PhoneModel& model = m_models[i];
        // A model with a modem id is left out, because its port is recognised by that id and needs
        // no path.
        if (!model.modem && model.vendor == vendor && model.download == product) {
            // A later face on the same path replaces the model, so the socket follows the phone
            // last seen in download mode there.
            m_handOverPaths[usbPath] = i;
            return;
        }
    }
}

void UdevTtyMapping::SawDownloadFaces(const std::vector<TtyDeviceInfo>& present) {
    for (const TtyDeviceInfo& device : present) {
        // The free function is used because the member gives Other for modem ttys that are not
        // chosen, and those must be recorded too for the choice to work.
        const TtyRole role = ::RoleOf(device, m_models, m_classGuid);
        if (role.kind == TtyRoleKind::Modem) {
            m_modemTtys[device.devnode] = {device.usbPath, InterfaceNumber(device.interfaceNumber)};
        }
        // A download tty known by its class mark alone has no model to record.
        if (role.kind == TtyRoleKind::Download && role.model != nullptr) {
            SawDownloadFace(device.usbPath, device.vendorId, device.productId);
        }
    }
}

// Runs on an arrival before its role is asked for. A modem tty or a model's download tty is
// recorded; a tty of no role becomes a learnt port if its USB path is a hand-over path. Without a
// USB path nothing can be tied to a phone, so nothing is learnt.
void UdevTtyMapping::LearnOnArrival(const TtyDeviceInfo& device) {
    if (device.devnode.empty() || device.usbPath.empty()) return;
    const TtyRole role = ::RoleOf(device, m_models, m_classGuid);
    if (role.kind == TtyRoleKind::Modem) {
        m_modemTtys[device.devnode] = {device.usbPath, InterfaceNumber(device.interfaceNumber)};
        return;
    }
    if (role.kind == TtyRoleKind::Download && role.model != nullptr) {
        SawDownloadFace(device.usbPath, device.vendorId, device.productId);
        return;
    }
    // Besides Other, only a download tty known by its mark gets this far, and that is no modem
    // port.
    if (role.kind != TtyRoleKind::Other) return;
    const auto path = m_handOverPaths.find(device.usbPath);
    if (path == m_handOverPaths.end()) return;
    // The port is learnt before its ids are parsed: if they cannot be read, only the note is left
    // out.
    m_learntPorts[device.devnode] = path->second;
    std::uint16_t vendor = 0, product = 0;
    if (!ParseUsbId(device.vendorId, vendor) || !ParseUsbId(device.productId, product)) return;
    std::string note = LearntModemPortText(m_models[path->second], vendor, product);
    // m_told keeps the texts already given, so plugging the same phone in again does not repeat
    // the line.
    if (m_told.insert(note).second) m_notes.push_back(std::move(note));
}

std::vector<std::string> UdevTtyMapping::TakeNotes() { return std::exchange(m_notes, {}); }

bool UdevTtyMapping::IsInterface(const TtyDeviceInfo& device, const std::string& classGuid) const {
    // The models' download interfaces are of the bus's class; others only by their mark.
    static const std::vector<PhoneModel> kNoModels;
    const bool busClass = Upper(classGuid) == Upper(m_classGuid);
    // With the empty list no ids can match, which leaves the class property as the only way to be
    // an interface.
    const TtyRole role = ::RoleOf(device, busClass ? m_models : kNoModels, classGuid);
    // A model reached through usbfs leaves a tty of its download interface unused.
    return role.kind == TtyRoleKind::Download &&
           (role.model == nullptr || role.model->downloadLink != DownloadLinkKind::Usb);
}

bool UdevTtyMapping::IsComPort(const TtyDeviceInfo& device) const {
    return RoleOf(device).kind == TtyRoleKind::Modem;
}

std::vector<std::string> UdevTtyMapping::InterfaceNodes(const std::vector<TtyDeviceInfo>& present,
                                                        const std::string& classGuid) const {
    std::vector<std::string> nodes;
    for (const TtyDeviceInfo& device : present) {
        if (IsInterface(device, classGuid)) nodes.push_back(device.devnode);
    }
    std::sort(nodes.begin(), nodes.end(), NodeNameLess);
    return nodes;
}

void UdevTtyMapping::NumberPorts(const std::vector<TtyDeviceInfo>& present) {
    std::vector<std::string> nodes;
    for (const TtyDeviceInfo& device : present) {
        if (IsComPort(device)) nodes.push_back(device.devnode);
    }
    // Sorting makes new numbers follow node order and not the order of the listing: with an empty
    // table, ttyACM0 and ttyACM1 get COM1 and COM2.
    std::sort(nodes.begin(), nodes.end(), NodeNameLess);
    for (const std::string& node : nodes) m_numbers.NumberFor(node);
}

std::string UdevTtyMapping::PortNode(const std::vector<TtyDeviceInfo>& present,
                                     int comNumber) const {
    const std::string node = m_numbers.NodeOf(comNumber);
    if (node.empty()) return {};
    for (const TtyDeviceInfo& device : present) {
        // A number stays with its node after the tty has gone, so the node must also be present
        // and still be a COM port.
        if (device.devnode == node && IsComPort(device)) return node;
    }
    return {};
}

std::string UdevTtyMapping::UsbPathOf(const std::vector<TtyDeviceInfo>& present,
                                      const std::string& node) const {
    for (const TtyDeviceInfo& device : present) {
        if (device.devnode != node) continue;
        return (IsInterface(device, m_classGuid) || IsComPort(device)) ? device.usbPath
                                                                       : std::string();
    }
    return {};
}

std::optional<DeviceChange> UdevTtyMapping::OnEvent(const std::string& action,
                                                    const TtyDeviceInfo& device) {
    DeviceChange change;
    if (action == "add") {
        change.nEventType = DBT_DEVICEARRIVAL;
        // Learning comes first, so that IsComPort below already knows a learnt port in its own
        // arrival.
        LearnOnArrival(device);
    } else if (action == "remove") {
        change.nEventType = DBT_DEVICEREMOVECOMPLETE;
    } else {
        return std::nullopt;
    }
    change.strUsbPath = device.usbPath;
    std::optional<DeviceChange> told;
    // The interface test comes first, so one event gives at most one notification. A tty that is
    // neither gives none.
    if (IsInterface(device, m_classGuid)) {
        change.dwDeviceType = DBT_DEVTYP_DEVICEINTERFACE;
        told = change;
    } else if (IsComPort(device)) {
        change.dwDeviceType = DBT_DEVTYP_PORT;
        // The table keeps a node's number, so a removal names the same COM port as the arrival
        // did.
        change.strPortName = "COM" + std::to_string(m_numbers.NumberFor(device.devnode));
        told = change;
    }
    // A port learnt by its path, or a modem tty seen, is forgotten once its removal is told.
    if (change.nEventType == DBT_DEVICEREMOVECOMPLETE) {
        // Erasing before the tests above would turn a learnt port back into Other, and its removal
        // would not be told. The hand-over path is kept, so a tty that comes back there is learnt
        // again.
        m_learntPorts.erase(device.devnode);
        m_modemTtys.erase(device.devnode);
    }
    return told;
}
