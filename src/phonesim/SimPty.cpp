/*
 * Runs the phone's side of a pseudo-terminal: it prepares the slave node, publishes it as a
 * symbolic link, and moves bytes through the master. Create or Adopt must succeed before Publish,
 * which needs the slave path they record. All reading goes through Fill, which appends to one
 * buffer that ReadExact, WaitInput and Unread share. The host's presence is worked out from
 * inotify events on the slave node, and Fill and Write both update that state, so they belong to
 * one thread.
 */
#include "phonesim/SimPty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// After the host's last close, bytes it wrote just before may still be on their
// way through the pseudo-terminal; this long without a new byte means none are.
constexpr int kCloseDrainMs = 50;
constexpr std::size_t kReadChunk = 64 * 1024;

// Reads errno, so it must be called before anything else can change it.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

SimPty::~SimPty() { Remove(); }

bool SimPty::Create(std::string* error) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        if (error) *error = Errno("pseudo-terminal");
        return false;
    }
    return OpenSlave(error);
}

bool SimPty::Adopt(int masterFd, std::string* error) {
    // Stored before any check, so that Remove closes the descriptor even when the takeover fails.
    m_master = masterFd;
    const int flags = m_master >= 0 ? ::fcntl(m_master, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC) != 0) {
        if (error) *error = Errno("pseudo-terminal handed over");
        return false;
    }
    return OpenSlave(error);
}

bool SimPty::OpenSlave(std::string* error) {
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        if (error) *error = Errno("ptsname");
        return false;
    }
    m_slavePath = name;
    // While this descriptor stays open the master sees no hangup when the host closes, so closes
    // have to be learned from inotify.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0) {
        if (error) *error = Errno(name);
        return false;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0) {
        if (error) *error = Errno("raw mode");
        return false;
    }
    // Watch after the phone's own open, so that only the host's opens count.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0 || ::inotify_add_watch(m_inotify, name, IN_OPEN | IN_CLOSE) < 0) {
        if (error) *error = Errno("inotify");
        return false;
    }
    return true;
}

bool SimPty::Publish(const std::string& directory, const std::string& name, std::string* error) {
    const std::string temp = directory + "/." + name + "." + std::to_string(::getpid());
    const std::string entry = directory + "/" + name;
    ::unlink(temp.c_str());
    if (::symlink(m_slavePath.c_str(), temp.c_str()) != 0) {
        if (error) *error = Errno(temp.c_str());
        return false;
    }
    // The rename replaces an existing entry in one step, so the name never points to nothing in
    // between.
    if (::rename(temp.c_str(), entry.c_str()) != 0) {
        if (error) *error = Errno(entry.c_str());
        ::unlink(temp.c_str());
        return false;
    }
    // Set only after success, so Remove does not unlink an entry that this object did not put
    // there.
    m_entryPath = entry;
    return true;
}

// Can run again after an earlier call, as it does from the destructor: the path is cleared and
// each descriptor becomes -1.
void SimPty::Remove() {
    if (!m_entryPath.empty()) {
        ::unlink(m_entryPath.c_str());
        m_entryPath.clear();
    }
    for (int* fd : {&m_master, &m_slave, &m_inotify}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void SimPty::TakeNotifications() {
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buf, sizeof buf);
        // The descriptor does not block, so an empty queue ends the loop here.
        if (n <= 0) return;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            if (ev->mask & IN_OPEN) {
                ++m_hostOpens;
                m_hostEverOpened = true;
                // A new open cancels an earlier close: open, close, open takes the count through
                // 1, 0, 1 and leaves the link open.
                m_hostClosed = false;
            }
            if (ev->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                // A close with no open seen is that of an open made before the
                // watch began: a plug shows the host its tty before the phone
                // has taken the master over.
                if (m_hostOpens > 0) --m_hostOpens;
                m_hostEverOpened = true;
                if (m_hostOpens == 0) m_hostClosed = true;
            }
            // Events vary in size: len counts the name bytes that follow the fixed part.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

// Does one poll round, so Ok does not promise new bytes. A wake wins over waiting data, and
// notifications are taken before the read.
SimPty::Rx SimPty::Fill(int timeoutMs) {
    if (m_master < 0) return Rx::Failed;
    pollfd fds[3] = {{m_master, POLLIN, 0}, {m_inotify, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    // Once the host has closed, the short drain time replaces even an endless wait, and it starts
    // afresh with each call.
    const int r = ::poll(fds, 3, m_hostClosed ? kCloseDrainMs : timeoutMs);
    if (r < 0) return errno == EINTR ? Rx::Ok : Rx::Failed;
    if (fds[2].revents & POLLIN) return Rx::Woken;
    if (fds[1].revents & POLLIN) TakeNotifications();
    if (fds[0].revents & POLLIN) {
        // Starts the buffer over only when every byte has been consumed, so unread bytes are never
        // moved.
        if (m_rxPos > 0 && m_rxPos == m_rx.size()) {
            m_rx.clear();
            m_rxPos = 0;
        }
        const std::size_t old = m_rx.size();
        m_rx.resize(old + kReadChunk);
        const ssize_t n = ::read(m_master, m_rx.data() + old, kReadChunk);
        // Cuts the buffer back to what arrived: with 100 bytes held and 20 read, it grows to 65636
        // and shrinks to 120.
        m_rx.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n > 0) {
            m_hostEverOpened = true;  // bytes from the host: it has the link open
            return Rx::Ok;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return Rx::Failed;
    } else if (fds[0].revents & (POLLERR | POLLNVAL)) {
        return Rx::Failed;
    }
    // Needs a round in which nothing happened at all, so the host's last bytes are delivered
    // before its close is reported.
    if (m_hostClosed && r == 0) return Rx::HostClosed;
    return Rx::Ok;
}

SimPty::Rx SimPty::ReadExact(BYTE* dst, std::size_t n) {
    while (Buffered() < n) {
        const Rx r = Fill(-1);
        // Bytes that arrived before an early end stay buffered, and dst is untouched.
        if (r != Rx::Ok) return r;
    }
    std::memcpy(dst, m_rx.data() + m_rxPos, n);
    m_rxPos += n;
    return Rx::Ok;
}

void SimPty::Unread(const BYTE* data, std::size_t n) {
    // Inserted at the read position, which stays put, so these bytes come next and the unread ones
    // follow.
    m_rx.insert(m_rx.begin() + static_cast<std::ptrdiff_t>(m_rxPos), data, data + n);
}

SimPty::Rx SimPty::WaitInput(int timeoutMs) {
    if (Buffered() > 0) return Rx::Ok;
    // One poll round: a notification of the host's open or close may end it early.
    const Rx r = Fill(timeoutMs);
    if (r != Rx::Ok) return r;
    // Timeout can come before the bound when only a notification ended the poll.
    return Buffered() > 0 ? Rx::Ok : Rx::Timeout;
}

bool SimPty::WriteOnly(const BYTE* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(m_master, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        // A host that takes no byte of a reply for this long is not reading.
        constexpr int kRoomBoundMs = 1000;
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
        // The bound applies to each wait without progress, not to the whole block.
        const int ready = ::poll(fds, 2, kRoomBoundMs);
        if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
        if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
            return false;
        }
    }
    return true;
}

// Has no time limit: a full terminal is waited on until there is room, the host closes or the wake
// descriptor fires.
bool SimPty::Write(const BYTE* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (m_master < 0) return false;
        const ssize_t w = ::write(m_master, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd fds[3] = {{m_master, POLLOUT, 0}, {m_inotify, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) return false;
        if (fds[2].revents & POLLIN) return false;
        if (fds[1].revents & POLLIN) TakeNotifications();
        // Only looked at after a write that made no progress, so a block that fits is accepted
        // even if the host has closed.
        if (m_hostClosed) return false;
    }
    return true;
}
