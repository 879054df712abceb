#pragma once
// The device bus of real phones: tty devices as udev knows them (see
// UdevTtyMapping for which are download interfaces and which are COM ports,
// by the phone models of devices.ini), and a udev monitor on subsystem tty for
// their arrivals and removals.
#include <string>
#include <vector>

#include "platform/DeviceBus.h"
#include "platform/PhoneModel.h"
#include "platform/UdevTtyMapping.h"
#include "platform/UdevTtys.h"

class UdevBus final : public IDeviceBus {
public:
    explicit UdevBus(std::vector<PhoneModel> models = {},
                     std::string classGuid = GUID_PDA_DOWNLOAD);

    std::vector<std::string> InterfacePaths(const std::string& classGuid) override;
    std::string PortPath(int comNumber) override;
    std::string UsbPathOf(const std::string& node) override;
    bool StartWatching() override;
    int PollFd() const override;
    std::vector<DeviceChange> TakeChanges() override;

    const std::vector<PhoneModel>& Models() const { return m_mapping.Models(); }

private:
    std::string m_classGuid;
    UdevTtys m_ttys;
    UdevTtyMapping m_mapping;
};
