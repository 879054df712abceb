#pragma once
// A device bus whose download interfaces and COM ports are tty nodes a test
// names (pseudo-terminals as a rule). It sends no notifications: the test
// itself plays the arrivals.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devices/DeviceBus.h"

class FakeBus final : public IDeviceBus {
public:
    // Interface `index` of the download class is the node `path`.
    void MapInterface(int index, const std::string& path);
    // COM port `com` is the node `path`.
    void MapPort(int com, const std::string& path);
    // The port is not found for the next `lookups` look-ups (a port not ready yet).
    void HidePort(int lookups);

    std::vector<std::string> InterfacePaths(const std::string& classGuid) override;
    std::optional<UsbLinkSettings> UsbLinkOf(const std::string&) override { return {}; }
    std::string PortPath(int com) override;
    std::string UsbSerialAt(const std::string&) override { return {}; }
    std::string UsbPathOf(const std::string&) override { return {}; }
    bool StartWatching() override { return false; }
    int PollFd() const override { return -1; }
    std::vector<DeviceChange> TakeChanges() override { return {}; }

private:
    std::mutex m_mutex;
    std::map<int, std::string> m_interfaces;
    std::map<int, std::string> m_ports;
    int m_hidden = 0;
};
