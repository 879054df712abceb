#pragma once
// A device bus shared by threads: a multi-phone station takes its notifications
// on its own thread while each phone's downloader looks up its interface and
// its port from the phone's thread. Every call goes to the bus under one lock
// (the udev bus's context and port numbers are not to be used by two threads
// at once).
#include <mutex>

#include "devices/DeviceBus.h"

class CLockedDeviceBus final : public IDeviceBus {
public:
    explicit CLockedDeviceBus(IDeviceBus& bus) : m_bus(bus) {}

    std::vector<std::string> InterfacePaths(const std::string& classGuid) override;
    std::optional<UsbLinkSettings> UsbLinkOf(const std::string& path) override;
    std::string PortPath(int comNumber) override;
    std::string UsbPathOf(const std::string& node) override;
    std::string UsbSerialAt(const std::string& usbPath) override;
    bool StartWatching() override;
    int PollFd() const override;
    std::vector<DeviceChange> TakeChanges() override;

private:
    mutable std::mutex m_mutex;
    IDeviceBus& m_bus;
};
