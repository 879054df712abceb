#pragma once
// The virtual device bus: a directory that a virtual phone populates.
//   interfaces/{CLASS-GUID}/<n>  symbolic link to the tty node of a present
//                                download interface; index order = numeric order
//   ports/COM<n>                 symbolic link to the tty node of COM port n
// Names that begin with "." are ignored (a peer creates an entry under such a
// name and renames it into place). Arrivals and removals of entries are watched
// with inotify and become device-change notifications.
#include <string>
#include <vector>

#include "platform/DeviceBus.h"

class VirtualBus final : public IDeviceBus {
public:
    // `classGuid` is the interface class whose arrivals are notified.
    explicit VirtualBus(std::string directory, std::string classGuid = GUID_PDA_DOWNLOAD);
    ~VirtualBus() override;
    VirtualBus(const VirtualBus&) = delete;
    VirtualBus& operator=(const VirtualBus&) = delete;

    std::vector<std::string> InterfacePaths(const std::string& classGuid) override;
    std::string PortPath(int comNumber) override;
    bool StartWatching() override;
    int PollFd() const override { return m_inotifyFd; }
    std::vector<DeviceChange> TakeChanges() override;

    const std::string& Directory() const { return m_directory; }
    std::string InterfaceDirectory(const std::string& classGuid) const;
    std::string PortDirectory() const;

private:
    std::string m_directory;
    std::string m_classGuid;
    int m_inotifyFd = -1;
    int m_interfaceWatch = -1;
    int m_portWatch = -1;
};

// The number an interface entry name stands for, or -1 for a name that is not
// a plain decimal number (including hidden names).
long VirtualInterfaceIndex(const std::string& name);
// The COM number a port entry name ("COM<n>") stands for, or 0.
int VirtualPortNumber(const std::string& name);
