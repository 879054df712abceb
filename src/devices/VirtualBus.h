#pragma once
// The virtual device bus: a directory that a virtual phone populates.
//   interfaces/{CLASS-GUID}/<n>  symbolic link to the tty node of a present
//                                download interface; index order = numeric order
//   ports/COM<n>                 symbolic link to the tty node of COM port n
//   usbpath/interfaces/{CLASS-GUID}/<n>, usbpath/ports/COM<n>
//                                regular files holding the USB port path of the
//                                entry's phone in one line; written before the
//                                entry appears, removed after it disappears
// Names that begin with "." are ignored (a peer creates an entry under such a
// name and renames it into place). Arrivals and removals of entries are watched
// with inotify and become device-change notifications, each with the entry's
// USB port path (a removal carries the one its arrival had).
#include <map>
#include <string>
#include <vector>

#include "devices/DeviceBus.h"

class VirtualBus final : public IDeviceBus {
public:
    // `classGuid` is the interface class whose arrivals are notified.
    explicit VirtualBus(std::string directory, std::string classGuid = GUID_PDA_DOWNLOAD);
    ~VirtualBus() override;
    VirtualBus(const VirtualBus&) = delete;
    VirtualBus& operator=(const VirtualBus&) = delete;

    std::vector<std::string> InterfacePaths(const std::string& classGuid) override;
    // The virtual bus's interfaces are tty nodes only.
    std::optional<UsbLinkSettings> UsbLinkOf(const std::string&) override { return {}; }
    std::string PortPath(int comNumber) override;
    std::string UsbPathOf(const std::string& node) override;
    // A virtual phone has no serial number: "".
    std::string UsbSerialAt(const std::string& usbPath) override;
    bool StartWatching() override;
    int PollFd() const override { return m_inotifyFd; }
    std::vector<DeviceChange> TakeChanges() override;

    const std::string& Directory() const { return m_directory; }
    std::string InterfaceDirectory(const std::string& classGuid) const;
    std::string PortDirectory() const;

private:
    // The path file of the entry `folder`/`name` (folder relative to the bus).
    std::string UsbPathFile(const std::string& folder, const std::string& name) const;
    // The USB path of an arriving entry (remembered), or of a leaving one (forgotten).
    std::string ArrivingUsbPath(const std::string& folder, const std::string& name);
    std::string LeavingUsbPath(const std::string& folder, const std::string& name);

    std::string m_directory;
    std::string m_classGuid;
    int m_inotifyFd = -1;
    int m_interfaceWatch = -1;
    int m_portWatch = -1;
    // USB paths of the entries seen arriving, by folder/name: their files may
    // be gone by the time their removal is read.
    std::map<std::string, std::string> m_usbPaths;
};

// The number an interface entry name stands for, or -1 for a name that is not
// a plain decimal number (including hidden names).
long VirtualInterfaceIndex(const std::string& name);
// The COM number a port entry name ("COM<n>") stands for, or 0.
int VirtualPortNumber(const std::string& name);
// The USB port path a path file holds: its first line without the line end; ""
// when the file is missing, not a regular file, or holds no usable path.
std::string ReadVirtualUsbPath(const std::string& file);
// A usable path: 1 to VIRTUAL_USB_PATH_MAX visible ASCII characters.
bool IsVirtualUsbPath(const std::string& text);
inline constexpr std::size_t VIRTUAL_USB_PATH_MAX = 255;
