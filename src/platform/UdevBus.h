#pragma once
// The device bus of real phones: tty devices as udev knows them (see
// UdevTtyMapping for which are download interfaces and which are COM ports),
// and a udev monitor on subsystem tty for their arrivals and removals.
#include <string>
#include <vector>

#include "platform/DeviceBus.h"
#include "platform/UdevTtyMapping.h"

struct udev;
struct udev_monitor;

class UdevBus final : public IDeviceBus {
public:
    explicit UdevBus(std::string classGuid = GUID_PDA_DOWNLOAD);
    ~UdevBus() override;
    UdevBus(const UdevBus&) = delete;
    UdevBus& operator=(const UdevBus&) = delete;

    std::vector<std::string> InterfacePaths(const std::string& classGuid) override;
    std::string PortPath(int comNumber) override;
    bool StartWatching() override;
    int PollFd() const override;
    std::vector<DeviceChange> TakeChanges() override;

private:
    std::vector<TtyDeviceInfo> PresentTtys(const std::string& classGuid);

    std::string m_classGuid;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    UdevTtyMapping m_mapping;
};
