/*
 * Relays bytes between the emulated USB device and a pseudo-terminal on one worker thread. Start
 * builds the terminal, makes its slave raw and gives the master to the caller before the thread
 * begins; Run then polls the stop event, the device's event and the slave. Bytes from the host
 * gather in a buffer until the slave accepts them, while bytes from the peer go straight to the
 * device. The slave's descriptor belongs to the thread while it runs, so the destructor must join
 * it before closing anything.
 */
#include "support/UsbfsStream.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/UsbfsDevice.h"

namespace {

// The most taken from the peer, or from the host, in one go.
constexpr std::size_t kChunk = 64 * 1024;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Non-blocking, so that a write the terminal can't take whole returns and the thread gets back to
// poll, where a stop is noticed.
int OpenSlave(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void Drain(int eventFd) {
    std::uint64_t count = 0;
    (void)!::read(eventFd, &count, sizeof count);
}

}  // namespace

UsbfsStream::~UsbfsStream() {
    if (m_thread.joinable()) {
        // Run never reads this count, so a stop raised before its first poll is still seen.
        const std::uint64_t one = 1;
        (void)!::write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    for (int fd : {m_slave, m_stopFd}) {
        if (fd >= 0) ::close(fd);
    }
}

int UsbfsStream::Start(std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        // The message is built before close, which could overwrite errno.
        error = Errno("pseudo-terminal");
        if (master >= 0) ::close(master);
        return -1;
    }
    m_slavePath = name;
    m_slave = OpenSlave(m_slavePath);
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0) {
        error = Errno(m_slavePath);
        ::close(master);
        return -1;
    }
    // Raw before the peer writes: its bytes reach the host unchanged.
    ::cfmakeraw(&tio);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0 || m_stopFd < 0) {
        error = Errno("raw mode");
        ::close(master);
        return -1;
    }
    m_thread = std::thread([this] { Run(); });
    return master;
}

void UsbfsStream::Run() {
    std::vector<unsigned char> toPeer;
    std::vector<unsigned char> chunk(kChunk);
    bool hostSeen = false;  // a program has had the interface claimed
    bool peerGone = false;
    for (;;) {
        pollfd fds[3] = {{m_stopFd, POLLIN, 0}, {m_device.EventFd(), POLLIN, 0}, {-1, 0, 0}};
        // poll skips an entry whose descriptor is -1. POLLOUT is asked for only while bytes wait,
        // since an idle terminal is writable and poll would otherwise return at once every time.
        if (m_slave >= 0 && !peerGone) {
            fds[2] = {m_slave, static_cast<short>(POLLIN | (toPeer.empty() ? 0 : POLLOUT)), 0};
        }
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) return;
        if (fds[1].revents & POLLIN) {
            // Emptied before the bytes are taken: an event raised during the loop below then stays
            // for the next poll.
            Drain(m_device.EventFd());
            for (std::size_t n; (n = m_device.Receive(chunk.data(), chunk.size(), 0)) > 0;) {
                toPeer.insert(toPeer.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
            }
        }
        if (fds[2].revents & POLLIN) {
            const ssize_t n = ::read(m_slave, chunk.data(), chunk.size());
            if (n > 0) m_device.Send(chunk.data(), static_cast<std::size_t>(n));
            if (n < 0 && errno != EAGAIN && errno != EINTR) peerGone = true;
        } else if (fds[2].revents & (POLLHUP | POLLERR)) {
            peerGone = true;  // the peer closed its master
        }
        if ((fds[2].revents & POLLOUT) && !toPeer.empty()) {
            const ssize_t n = ::write(m_slave, toPeer.data(), toPeer.size());
            // A short write removes just what was taken; the rest waits for the next POLLOUT.
            if (n > 0) toPeer.erase(toPeer.begin(), toPeer.begin() + n);
        }
        // The host's claim and release of the interface, as the peer would see
        // a host's open and close on a tty; what the host wrote before it
        // released goes first.
        const bool claimed = m_device.Claimed();
        hostSeen = hostSeen || claimed;
        // If opening fails, the slave stays at -1 and the next pass tries again.
        if (claimed && m_slave < 0) {
            m_slave = OpenSlave(m_slavePath);
        } else if (!claimed && hostSeen && m_slave >= 0 && toPeer.empty()) {
            ::close(m_slave);
            m_slave = -1;
        }
    }
}
