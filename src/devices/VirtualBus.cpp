/*
 * Presents a directory tree as a device bus: numbered entries are download interfaces, COM entries
 * are ports, and inotify events on the two directories become device changes. StartWatching must
 * succeed before TakeChanges can return anything; the caller then drains the events through
 * TakeChanges. Path queries read the directories directly and need no watch. m_usbPaths links the
 * two sides: arrivals and UsbPathOf store an entry's USB path there, and its removal takes it out
 * again.
 */
#include "devices/VirtualBus.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Largest entry number taken as an index; keeps the parse free of overflow.
constexpr long kMaxEntryNumber = 1000000;

bool MakeDirectory(const std::string& path) {
    // EEXIST is also given for a plain file of that name, hence the check that a directory is
    // really there. stat follows links, so a link to a directory is accepted.
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

std::vector<std::string> EntryNames(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so an entry whose tty node has gone still counts as present
    // until the link is removed.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

long VirtualInterfaceIndex(const std::string& name) {
    if (name.empty()) return -1;
    long value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        // Tested after each digit, so the value cannot grow past the bound by more than one step:
        // 1000000 is accepted, 1000001 gives -1.
        if (value > kMaxEntryNumber) return -1;
    }
    return value;
}

int VirtualPortNumber(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return 0;
    const long n = VirtualInterfaceIndex(name.substr(3));
    // COM0 and a bad number both become 0, the "no port" value; "COM12" gives 12.
    return n > 0 ? static_cast<int>(n) : 0;
}

VirtualBus::VirtualBus(std::string directory, std::string classGuid)
    : m_directory(std::move(directory)), m_classGuid(std::move(classGuid)) {}

VirtualBus::~VirtualBus() {
    if (m_inotifyFd >= 0) ::close(m_inotifyFd);
}

std::string VirtualBus::InterfaceDirectory(const std::string& classGuid) const {
    return m_directory + "/interfaces/" + classGuid;
}

std::string VirtualBus::PortDirectory() const { return m_directory + "/ports"; }

std::vector<std::string> VirtualBus::InterfacePaths(const std::string& classGuid) {
    const std::string dir = InterfaceDirectory(classGuid);
    std::vector<std::pair<long, std::string>> entries;
    for (const std::string& name : EntryNames(dir)) {
        const long index = VirtualInterfaceIndex(name);
        if (index >= 0) entries.emplace_back(index, name);
    }
    // Sorts by number, not text, so entry 10 comes after 9. Names with equal numbers, such as "01"
    // and "1", are then ordered by name.
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> paths;
    for (const auto& [index, name] : entries) paths.push_back(dir + "/" + name);
    return paths;
}

std::string VirtualBus::UsbPathFile(const std::string& folder, const std::string& name) const {
    return m_directory + "/usbpath/" + folder + "/" + name;
}

std::string VirtualBus::ArrivingUsbPath(const std::string& folder, const std::string& name) {
    std::string path = ReadVirtualUsbPath(UsbPathFile(folder, name));
    // Stored even when empty, so the removal reports the same path as the arrival did.
    m_usbPaths[folder + "/" + name] = path;
    return path;
}

std::string VirtualBus::LeavingUsbPath(const std::string& folder, const std::string& name) {
    const auto it = m_usbPaths.find(folder + "/" + name);
    // An entry present before watching began and never asked for: its file
    // may still be there.
    if (it == m_usbPaths.end()) return ReadVirtualUsbPath(UsbPathFile(folder, name));
    std::string path = std::move(it->second);
    // Forgotten here, so that a later entry reusing the name does not inherit this phone's path.
    m_usbPaths.erase(it);
    return path;
}

std::string VirtualBus::UsbSerialAt(const std::string&) { return {}; }

std::string VirtualBus::UsbPathOf(const std::string& node) {
    const std::string prefix = m_directory + "/";
    if (node.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string entry = node.substr(prefix.size());
    const bool known = entry.compare(0, 11, "interfaces/") == 0 || entry.compare(0, 6, "ports/") == 0;
    if (!known || !Exists(node)) return {};
    // Kept for the entry's removal: a phone takes its usbpath file away as soon
    // as the entry has gone, often before the removal is read here.
    std::string path = ReadVirtualUsbPath(m_directory + "/usbpath/" + entry);
    // `entry` has the same folder/name form that LeavingUsbPath looks up, for example
    // "ports/COM3".
    m_usbPaths[entry] = path;
    return path;
}

std::string VirtualBus::PortPath(int comNumber) {
    if (comNumber <= 0) return {};
    const std::string path = PortDirectory() + "/COM" + std::to_string(comNumber);
    return Exists(path) ? path : std::string();
}

bool VirtualBus::StartWatching() {
    // Repeated calls keep the existing watch, along with any events still queued on it.
    if (m_inotifyFd >= 0) return true;
    // The layout may not exist yet when the host starts before the phone.
    if (!MakeDirectory(m_directory) || !MakeDirectory(m_directory + "/interfaces") ||
        !MakeDirectory(InterfaceDirectory(m_classGuid)) || !MakeDirectory(PortDirectory())) {
        return false;
    }
    // Non-blocking, because TakeChanges reads until nothing is left and would otherwise hang on
    // its last read.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    const std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
    const int interfaceWatch =
        ::inotify_add_watch(fd, InterfaceDirectory(m_classGuid).c_str(), mask);
    const int portWatch = ::inotify_add_watch(fd, PortDirectory().c_str(), mask);
    if (interfaceWatch < 0 || portWatch < 0) {
        ::close(fd);
        return false;
    }
    // The members are set only when both watches exist, so after a failure PollFd stays -1 and the
    // call can be tried again.
    m_inotifyFd = fd;
    m_interfaceWatch = interfaceWatch;
    m_portWatch = portWatch;
    return true;
}

std::vector<DeviceChange> VirtualBus::TakeChanges() {
    std::vector<DeviceChange> changes;
    if (m_inotifyFd < 0) return changes;
    // Room for many events at once; inotify fails a read whose buffer cannot hold the next event.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t at = 0;
        while (at + sizeof(inotify_event) <= static_cast<std::size_t>(n)) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            // Events vary in length: the fixed header is followed by `len` bytes of name, so the
            // next one starts after both.
            const std::size_t next = at + sizeof(inotify_event) + event.len;
            if (next > static_cast<std::size_t>(n)) break;
            // The name is zero-padded inside its `len` bytes.
            const char* namePtr = buffer + at + sizeof(inotify_event);
            const std::string name(namePtr, strnlen(namePtr, event.len));
            // Advanced before any of the `continue` statements below, which would otherwise loop
            // on the same event forever.
            at = next;

            DeviceChange change;
            // A rename into place counts as an arrival. Renaming ".5" to "5" gives a move from
            // ".5", dropped by the name check below, and a move to "5", which is reported.
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                change.nEventType = DBT_DEVICEARRIVAL;
            } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                change.nEventType = DBT_DEVICEREMOVECOMPLETE;
            } else {
                // Skips events that inotify sends unasked, such as a queue overflow or the end of
                // a watch.
                continue;
            }
            std::string folder;
            if (event.wd == m_interfaceWatch) {
                if (VirtualInterfaceIndex(name) < 0) continue;
                change.dwDeviceType = DBT_DEVTYP_DEVICEINTERFACE;
                folder = "interfaces/" + m_classGuid;
            } else if (event.wd == m_portWatch) {
                const int com = VirtualPortNumber(name);
                if (com <= 0) continue;
                change.dwDeviceType = DBT_DEVTYP_PORT;
                // Rebuilt from the number, so "COM03" is reported as "COM3", while the USB path is
                // still looked up under the entry's own name.
                change.strPortName = "COM" + std::to_string(com);
                folder = "ports";
            } else {
                continue;
            }
            change.strUsbPath = change.nEventType == DBT_DEVICEARRIVAL
                                    ? ArrivingUsbPath(folder, name)
                                    : LeavingUsbPath(folder, name);
            changes.push_back(std::move(change));
        }
    }
    return changes;
}
