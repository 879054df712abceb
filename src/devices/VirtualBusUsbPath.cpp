// The USB port path files of the virtual bus.
#include <unistd.h>

#include <string>

#include "devices/VirtualBus.h"
#include "platform/ReadableFile.h"

std::string ReadVirtualUsbPath(const std::string& file) {
    const int fd = OpenRegularToRead(file);
    if (fd < 0) return {};
    // One byte more than the longest path, and one for its line end.
    char buffer[VIRTUAL_USB_PATH_MAX + 2];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(got));
    path = path.substr(0, path.find('\n'));
    if (!path.empty() && path.back() == '\r') path.pop_back();
    return IsVirtualUsbPath(path) ? path : std::string();
}

bool IsVirtualUsbPath(const std::string& text) {
    if (text.empty() || text.size() > VIRTUAL_USB_PATH_MAX) return false;
    for (char c : text) {
        if (c < '!' || c > '~') return false;
    }
    return true;
}
