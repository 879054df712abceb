#pragma once
// How tty devices seen by udev become download interfaces and COM ports, kept
// apart from libudev so that it can be checked without a udev daemon.
//  - download interfaces and modem ports are known by TtyRole: by the ids of
//    their USB device against the phone models, or by the class property; the
//    download tty of a model whose download_link is usb is not used;
//  - modem ports are the COM ports, numbered lowest free from 1, the number
//    kept for its node while the program runs;
//  - every other tty is left alone: no notification, no number, never opened;
//  - a model without a modem id: the first tty of no role that arrives on
//    a USB path where that model's download face was seen is its modem port
//    (the phone keeps its socket across the hand-over); a line for the user
//    says its ids (LearntModemPortText), once per model and ids;
//  - of a phone with several modem ttys (on one USB path), the one on the
//    model's modem_interface is its modem port, else the lowest-numbered of
//    those seen (present at the start or arrived since);
//  - each notification carries the sysfs name of the tty's USB device as its
//    USB path (the phone's socket, for example "1-1.2").
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/DeviceBus.h"
#include "devices/PhoneModel.h"
#include "devices/TtyRole.h"
#include "devices/UsbTty.h"
#include "platform/ComNames.h"

// Orders node names so that a trailing number counts as a number (ttyACM2 < ttyACM10).
bool NodeNameLess(const std::string& a, const std::string& b);

class UdevTtyMapping {
public:
    explicit UdevTtyMapping(std::vector<PhoneModel> models = {},
                            std::string classGuid = GUID_PDA_DOWNLOAD);

    TtyRole RoleOf(const TtyDeviceInfo& device) const;
    bool IsInterface(const TtyDeviceInfo& device, const std::string& classGuid) const;
    bool IsComPort(const TtyDeviceInfo& device) const;

    // Nodes of the present interfaces of the class, in index order.
    std::vector<std::string> InterfaceNodes(const std::vector<TtyDeviceInfo>& present,
                                            const std::string& classGuid) const;
    // Gives the present COM ports their numbers, in node order.
    void NumberPorts(const std::vector<TtyDeviceInfo>& present);
    // Node of present COM port n, or "".
    std::string PortNode(const std::vector<TtyDeviceInfo>& present, int comNumber) const;
    // USB path (the USB device's sysfs name) of the present interface or COM
    // port at `node`; "" for any other tty.
    std::string UsbPathOf(const std::vector<TtyDeviceInfo>& present, const std::string& node) const;
    // The download face of a model without a modem id was seen at `usbPath`
    // (a tty or a usbfs device, with its ids): a tty that arrives there later
    // is that model's modem port.
    void SawDownloadFace(const std::string& usbPath, const std::string& vendorId,
                         const std::string& productId);
    // The same for every download tty present; and the modem ttys present
    // are seen, for the choice among several of one phone.
    void SawDownloadFaces(const std::vector<TtyDeviceInfo>& present);
    // Lines for the user gathered since the last call (LearntModemPortText).
    std::vector<std::string> TakeNotes();

    // The notification for a udev event ("add", "remove"; others give none),
    // with the USB path of the tty's USB device.
    std::optional<DeviceChange> OnEvent(const std::string& action, const TtyDeviceInfo& device);

    const ComNumberTable& Numbers() const { return m_numbers; }
    const std::vector<PhoneModel>& Models() const { return m_models; }

private:
    // The role with the modem ports learnt by path.
    TtyRole LearntRoleOf(const TtyDeviceInfo& device) const;
    // Takes an arriving tty of no role on a hand-over path as its model's modem port.
    void LearnOnArrival(const TtyDeviceInfo& device);
    // Whether a tty with a model's modem ids is the one modem tty of its phone.
    bool IsChosenModemTty(const TtyDeviceInfo& device, const PhoneModel& model) const;

    std::vector<PhoneModel> m_models;
    std::string m_classGuid;
    ComNumberTable m_numbers;
    std::map<std::string, std::size_t> m_handOverPaths;  // USB path -> model index
    std::map<std::string, std::size_t> m_learntPorts;    // tty node -> model index
    std::set<std::string> m_told;                        // notes already given
    // Ttys with a model's modem ids seen, by node: their USB path and interface number.
    std::map<std::string, std::pair<std::string, int>> m_modemTtys;
    std::vector<std::string> m_notes;
};
