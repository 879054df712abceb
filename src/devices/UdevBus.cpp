/*
 * Joins the ttys and, when a model uses usbfs, the USB devices into one interface list, one poll
 * descriptor and one stream of changes. Queries list the present devices and hand them to the two
 * mappings, which decide what each device is. StartWatching has to succeed before PollFd gives a
 * descriptor and TakeChanges gives changes. Download faces seen over usbfs are passed on to the
 * tty mapping, so that it can recognise a modem port that later arrives on the same USB path.
 */
#include "devices/UdevBus.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Without EPOLLET the watch is level-triggered: the epoll descriptor stays readable for as long as
// fd has something waiting.
bool Join(int epoll, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

// Members are initialised in the order of their declaration, so m_classGuid copies the GUID before
// m_mapping takes it by move. Declaring m_classGuid after m_mapping would copy a moved-from
// string.
UdevBus::UdevBus(std::vector<PhoneModel> models, std::string classGuid)
    : m_classGuid(classGuid), m_mapping(models, std::move(classGuid)), m_usbMapping(models) {}

UdevBus::~UdevBus() {
    if (m_pollFd >= 0) ::close(m_pollFd);
}

std::vector<std::string> UdevBus::InterfacePaths(const std::string& classGuid) {
    std::vector<std::string> nodes = m_mapping.InterfaceNodes(m_ttys.Present(), classGuid);
    const std::vector<std::string> usb = UsbInterfaceNodes(classGuid);
    // The tty nodes come sorted already. Once usbfs nodes are appended the whole list is sorted
    // again, so that both kinds stand in one node order.
    if (usb.empty()) return nodes;
    nodes.insert(nodes.end(), usb.begin(), usb.end());
    std::sort(nodes.begin(), nodes.end(), NodeNameLess);
    return nodes;
}

std::vector<std::string> UdevBus::UsbInterfaceNodes(const std::string& classGuid) {
    // The models' interfaces are of the bus's class.
    if (!m_usbMapping.Used() || Upper(classGuid) != Upper(m_classGuid)) return {};
    return m_usbMapping.InterfaceNodes(m_usb.Present(), m_ttys.Present());
}

std::optional<UsbLinkSettings> UdevBus::UsbLinkOf(const std::string& path) {
    if (!m_usbMapping.Used()) return std::nullopt;
    return m_usbMapping.SettingsOf(path, m_usb.Present(), m_ttys.Present());
}

std::string UdevBus::PortPath(int comNumber) {
    if (comNumber <= 0) return {};
    const std::vector<TtyDeviceInfo> present = m_ttys.Present();
    // Numbering first lets a port be found for which no arrival was handled, for example before
    // watching starts.
    m_mapping.NumberPorts(present);
    return m_mapping.PortNode(present, comNumber);
}

std::string UdevBus::UsbPathOf(const std::string& node) {
    const std::vector<TtyDeviceInfo> ttys = m_ttys.Present();
    std::string path = m_mapping.UsbPathOf(ttys, node);
    // The USB devices are listed only when the node is neither an interface nor a COM port of the
    // tty mapping.
    if (path.empty() && m_usbMapping.Used()) {
        path = m_usbMapping.UsbPathOf(node, m_usb.Present(), ttys);
    }
    return path;
}

std::string UdevBus::UsbSerialAt(const std::string& usbPath) { return m_usb.SerialAt(usbPath); }

bool UdevBus::StartWatching() {
    // The tty monitor tells whether watching has begun; m_pollFd would not, as it stays -1 when
    // only ttys are watched.
    if (m_ttys.PollFd() >= 0) return true;
    if (!m_ttys.StartWatching()) return false;
    // Ports present now keep the numbers they get here, in node order.
    // A phone already in its download mode hands over on the path it is on
    // now; of a phone's modem ttys present, one is its port.
    const std::vector<TtyDeviceInfo> present = m_ttys.Present();
    // This has to come before NumberPorts. It records the modem ttys among which one per phone is
    // chosen; with none recorded, each modem tty of a phone whose model names no modem interface
    // would get a COM number.
    m_mapping.SawDownloadFaces(present);
    m_mapping.NumberPorts(present);
    // Without it only usbfs interfaces go unseen; the ttys are watched all the same.
    if (m_usbMapping.Used()) StartWatchingUsb();
    return true;
}

bool UdevBus::StartWatchingUsb() {
    // The descriptor stays local until both monitors have joined it. After a failure m_pollFd is
    // still -1, so PollFd goes on giving the tty monitor's descriptor and TakeUsbChanges does
    // nothing.
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) return false;
    if (!m_usb.StartWatching() || !Join(epoll, m_ttys.PollFd()) || !Join(epoll, m_usb.PollFd())) {
        ::close(epoll);
        return false;
    }
    m_pollFd = epoll;
    // Devices plugged in before the monitor ran bring no arrival, so they are listed and handed to
    // both mappings here.
    const std::vector<UsbDeviceInfo> usb = m_usb.Present();
    m_usbMapping.TakePresent(usb, m_ttys.Present());
    for (const UsbDeviceInfo& device : usb) {
        if (m_usbMapping.ModelOf(device) != nullptr) {
            m_mapping.SawDownloadFace(device.usbPath, device.vendorId, device.productId);
        }
    }
    return true;
}

int UdevBus::PollFd() const { return m_pollFd >= 0 ? m_pollFd : m_ttys.PollFd(); }

std::vector<DeviceChange> UdevBus::TakeChanges() {
    std::vector<DeviceChange> changes;
    for (const UdevTtyEvent& event : m_ttys.TakeEvents()) {
        auto change = m_mapping.OnEvent(event.action, event.device);
        if (!change) continue;
        // A usbfs interface told before its function's tty came leaves first.
        if (m_pollFd >= 0 && change->nEventType == DBT_DEVICEARRIVAL &&
            change->dwDeviceType == DBT_DEVTYP_DEVICEINTERFACE) {
            const std::vector<DeviceChange> overtaken = m_usbMapping.TakeOvertaken(m_ttys.Present());
            changes.insert(changes.end(), overtaken.begin(), overtaken.end());
        }
        changes.push_back(std::move(*change));
    }
    const std::vector<DeviceChange> usb = TakeUsbChanges();
    changes.insert(changes.end(), usb.begin(), usb.end());
    // Taking the notes empties the mapping's list, whether or not an output is set.
    for (const std::string& note : m_mapping.TakeNotes()) {
        if (m_noteOutput) m_noteOutput(note);
    }
    return changes;
}

std::vector<DeviceChange> UdevBus::TakeUsbChanges() {
    std::vector<DeviceChange> changes;
    // The epoll descriptor polls readable until both monitors are drained.
    if (m_pollFd < 0) return changes;
    const std::vector<UdevUsbEvent> events = m_usb.TakeEvents();
    if (events.empty()) return changes;
    // One list of the ttys serves the whole batch of events, and it is not made when there are
    // none.
    const std::vector<TtyDeviceInfo> ttys = m_ttys.Present();
    for (const UdevUsbEvent& event : events) {
        if (auto change = m_usbMapping.OnEvent(event.action, event.device, ttys)) {
            // A removal shows no download face, so only arrivals are passed on. SawDownloadFace
            // itself leaves out models that have a modem id.
            if (change->nEventType == DBT_DEVICEARRIVAL) {
                m_mapping.SawDownloadFace(event.device.usbPath, event.device.vendorId,
                                          event.device.productId);
            }
            changes.push_back(std::move(*change));
        }
    }
    return changes;
}
