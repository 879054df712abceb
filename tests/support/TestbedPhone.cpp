/*
 * Turns requests to plug a phone's faces in and out into devices added to and removed from the
 * testbed. The setters only store values that the next Plug reads, so a face already present keeps
 * what it was added with. Plug records what it added, and Unplug uses that record to remove the
 * same device. Testbed calls are made without holding the mutex.
 */
#include "support/TestbedPhone.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
std::size_t Index(SimFace face) { return face == SimFace::Download ? 0 : 1; }
}  // namespace

void TestbedPhone::SetProperties(SimFace face,
                                 std::vector<std::pair<std::string, std::string>> properties) {
    std::lock_guard lock(m_mutex);
    m_properties[Index(face)] = std::move(properties);
}

void TestbedPhone::DownloadThroughUsbfs(std::string kernelDriver) {
    std::lock_guard lock(m_mutex);
    m_usbfsDriver = std::move(kernelDriver);
}

UsbfsDevice* TestbedPhone::DownloadUsbfs() const {
    std::lock_guard lock(m_mutex);
    return m_usbfs ? m_usbfs->device : nullptr;
}

// Nothing is recorded until both the device and its stream work, so a failed attempt leaves Node,
// Plugged and DownloadUsbfs as they were.
int TestbedPhone::PlugUsbfs(std::string& error) {
    UsbfsFace face;
    face.usb = m_testbed.NewBulkUsbDevice(m_usbPath, m_ids.vendor, m_ids.download);
    {
        std::lock_guard lock(m_mutex);
        face.usb.driver = *m_usbfsDriver;
    }
    face.device = m_testbed.AddUsbfs(face.usb, error);
    if (face.device == nullptr) return -1;
    face.stream = std::make_unique<UsbfsStream>(*face.device);
    const int master = face.stream->Start(error);
    if (master < 0) {
        // The device was already added, so it is taken out again before failing.
        m_testbed.RemoveUsbfs(face.usb);
        return -1;
    }
    std::lock_guard lock(m_mutex);
    m_usbfs = std::move(face);
    m_plugged.push_back(SimFaceName(SimFace::Download));
    return master;
}

int TestbedPhone::Plug(SimFace face, std::string& error) {
    if (face == SimFace::Download && m_usbfsDriver) return PlugUsbfs(error);
    const std::string& product = face == SimFace::Download ? m_ids.download : m_ids.modem;
    UsbTty tty = m_testbed.NewTty(m_usbPath, m_ids.vendor, product);
    tty.serial = m_ids.serial;
    {
        std::lock_guard lock(m_mutex);
        tty.properties = m_properties[Index(face)];
    }
    const int master = m_testbed.Add(tty, error);
    if (master < 0) return -1;
    // The testbed closes its own master in Remove, so the caller gets a separate descriptor that
    // stays valid until the caller closes it.
    const int copy = ::fcntl(master, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error = std::string("dup: ") + std::strerror(errno);
        m_testbed.Remove(tty);
        return -1;
    }
    std::lock_guard lock(m_mutex);
    m_present[Index(face)] = tty;
    m_plugged.push_back(SimFaceName(face));
    return copy;
}

void TestbedPhone::Unplug(SimFace face) {
    std::optional<UsbTty> tty;
    std::optional<UsbfsFace> usbfs;
    {
        std::lock_guard lock(m_mutex);
        // Swapping with an empty optional takes the record out under the lock, so a second Unplug
        // finds nothing and does nothing.
        tty.swap(m_present[Index(face)]);
        if (face == SimFace::Download) usbfs.swap(m_usbfs);
    }
    if (tty) m_testbed.Remove(*tty);
    // The stream lives in this local record, so it is destroyed only after the device has been
    // removed.
    if (usbfs) m_testbed.RemoveUsbfs(usbfs->usb);
}

std::string TestbedPhone::Node(SimFace face) const {
    std::lock_guard lock(m_mutex);
    if (face == SimFace::Download && m_usbfs) return m_usbfs->usb.DevNode();
    const std::optional<UsbTty>& tty = m_present[Index(face)];
    return tty ? tty->DevNode() : std::string();
}

std::vector<std::string> TestbedPhone::Plugged() const {
    std::lock_guard lock(m_mutex);
    return m_plugged;
}
