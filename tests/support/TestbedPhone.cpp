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

int TestbedPhone::Plug(SimFace face, std::string& error) {
    const std::string& product = face == SimFace::Download ? m_ids.download : m_ids.modem;
    UsbTty tty = m_testbed.NewTty(m_usbPath, m_ids.vendor, product);
    {
        std::lock_guard lock(m_mutex);
        tty.properties = m_properties[Index(face)];
    }
    const int master = m_testbed.Add(tty, error);
    if (master < 0) return -1;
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
    {
        std::lock_guard lock(m_mutex);
        tty.swap(m_present[Index(face)]);
    }
    if (tty) m_testbed.Remove(*tty);
}

std::string TestbedPhone::Node(SimFace face) const {
    std::lock_guard lock(m_mutex);
    const std::optional<UsbTty>& tty = m_present[Index(face)];
    return tty ? tty->DevNode() : std::string();
}

std::vector<std::string> TestbedPhone::Plugged() const {
    std::lock_guard lock(m_mutex);
    return m_plugged;
}
