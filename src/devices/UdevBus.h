#pragma once
// The device bus of real phones: tty devices as udev knows them (see
// UdevTtyMapping for which are download interfaces and which are COM ports,
// by the phone models of devices.ini), and a udev monitor on subsystem tty for
// their arrivals and removals. When a model is reached through usbfs, USB
// devices too (see UsbLinkMapping), with a monitor of their own on subsystem
// usb; both monitors poll through one descriptor.
#include <functional>
#include <string>
#include <vector>

#include "devices/DeviceBus.h"
#include "devices/PhoneModel.h"
#include "devices/UdevTtyMapping.h"
#include "devices/UdevTtys.h"
#include "devices/UdevUsbDevices.h"
#include "devices/UsbLinkMapping.h"

class UdevBus final : public IDeviceBus {
public:
    explicit UdevBus(std::vector<PhoneModel> models = {},
                     std::string classGuid = GUID_PDA_DOWNLOAD);
    ~UdevBus() override;
    UdevBus(const UdevBus&) = delete;
    UdevBus& operator=(const UdevBus&) = delete;

    std::vector<std::string> InterfacePaths(const std::string& classGuid) override;
    std::optional<UsbLinkSettings> UsbLinkOf(const std::string& path) override;
    std::string PortPath(int comNumber) override;
    std::string UsbPathOf(const std::string& node) override;
    std::string UsbSerialAt(const std::string& usbPath) override;
    bool StartWatching() override;
    int PollFd() const override;
    std::vector<DeviceChange> TakeChanges() override;

    const std::vector<PhoneModel>& Models() const { return m_mapping.Models(); }

    // Where the bus's lines for the user go (a modem port found by its USB
    // path, with the ids to add to devices.ini); each is given once, before
    // the notification it comes with is returned.
    using NoteOutput = std::function<void(const std::string& line)>;
    void SetNoteOutput(NoteOutput output) { m_noteOutput = std::move(output); }

private:
    // The usbfs download interfaces present now, in node order.
    std::vector<std::string> UsbInterfaceNodes(const std::string& classGuid);
    // Starts the usb monitor and joins it to the tty monitor's descriptor.
    bool StartWatchingUsb();
    std::vector<DeviceChange> TakeUsbChanges();

    std::string m_classGuid;
    UdevTtys m_ttys;
    UdevTtyMapping m_mapping;
    UdevUsbDevices m_usb;
    UsbLinkMapping m_usbMapping;
    int m_pollFd = -1;  // epoll of both monitors, when the usb one runs
    NoteOutput m_noteOutput;
};
