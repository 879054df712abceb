#pragma once
// A device bus with no devices on it: for a window that only chooses images,
// or a run whose links are given to it and never looked up. Watching it
// succeeds and never reports a change.
#include "devices/DeviceBus.h"

class CEmptyDeviceBus final : public IDeviceBus {
public:
    std::vector<std::string> InterfacePaths(const std::string&) override { return {}; }
    std::optional<UsbLinkSettings> UsbLinkOf(const std::string&) override { return {}; }
    std::string PortPath(int) override { return {}; }
    std::string UsbSerialAt(const std::string&) override { return {}; }
    std::string UsbPathOf(const std::string&) override { return {}; }
    bool StartWatching() override { return true; }
    int PollFd() const override { return -1; }
    std::vector<DeviceChange> TakeChanges() override { return {}; }
};
