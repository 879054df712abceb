// The virtual bus's usbpath files on arbitrary contents: what the bus reads of
// one is a usable path (1 to 255 visible characters) taken from its first
// line, or nothing; the same whether the bus is asked for a present entry's
// path or reads it with the entry's arrival, and its removal carries the path
// its arrival had.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "FuzzFiles.h"
#include "devices/DeviceBus.h"
#include "devices/VirtualBus.h"

namespace {

// The path the file's contents should give: the first line, without a CR
// that ends it, when it is usable.
std::string Expected(const unsigned char* data, std::size_t size) {
    // The bus reads at most one byte past the longest path and its line end.
    const std::size_t seen = std::min<std::size_t>(size, VIRTUAL_USB_PATH_MAX + 2);
    std::string line(reinterpret_cast<const char*>(data), seen);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return IsVirtualUsbPath(line) ? line : std::string();
}

bool WriteWhole(const std::string& path, const unsigned char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    return ::close(fd) == 0 && ok;
}

struct Bus {
    std::string dir = fuzzimage::Dir() + "/bus";
    std::string entries = dir + "/interfaces/" + GUID_PDA_DOWNLOAD;
    std::string paths = dir + "/usbpath/interfaces/" + GUID_PDA_DOWNLOAD;
    VirtualBus bus{dir};

    Bus() {
        for (const std::string& d : {dir, dir + "/interfaces", entries, dir + "/ports",
                                     dir + "/usbpath", dir + "/usbpath/interfaces", paths}) {
            ::mkdir(d.c_str(), 0700);
        }
        if (!bus.StartWatching()) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static Bus b;
    const std::string expected = Expected(data, size);
    const std::string file = b.paths + "/0";
    const std::string entry = b.entries + "/0";

    // Read as a present entry's, and with the entry's arrival.
    if (!WriteWhole(file, data, size)) std::abort();
    if (::symlink("/dev/null", entry.c_str()) != 0) std::abort();
    if (b.bus.UsbPathOf(entry) != expected) __builtin_trap();
    std::vector<DeviceChange> changes = b.bus.TakeChanges();
    if (changes.size() != 1 || changes[0].nEventType != DBT_DEVICEARRIVAL ||
        changes[0].strUsbPath != expected)
        __builtin_trap();

    // The entry goes and its file with it: the removal keeps the arrival's path.
    ::unlink(file.c_str());
    ::unlink(entry.c_str());
    changes = b.bus.TakeChanges();
    if (changes.size() != 1 || changes[0].nEventType != DBT_DEVICEREMOVECOMPLETE ||
        changes[0].strUsbPath != expected)
        __builtin_trap();
    return 0;
}
