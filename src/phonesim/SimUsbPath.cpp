/*
 * Publishes the USB port path by writing a temporary file and renaming it over the final name, so
 * a reader never sees half a line.
 */
#include "phonesim/SimUsbPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool SimBusEntry::WriteUsbPath(const std::string& usbPath, std::string& error) const {
    if (usbPath.empty()) return true;
    const std::string file = UsbPathFile();
    // The same directory keeps the rename within one file system; the process id keeps two writers
    // apart.
    const std::string temp = UsbPathDir() + "/." + name + "." + std::to_string(::getpid());
    const std::string line = usbPath + "\n";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), file.c_str()) == 0) return true;
    // The message is built before unlink, which may change errno.
    error = file + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
}

void SimBusEntry::RemoveUsbPath(const std::string& usbPath) const {
    if (!usbPath.empty()) ::unlink(UsbPathFile().c_str());
}
