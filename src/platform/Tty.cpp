/*
 * Opens or adopts a tty descriptor and lets several threads wait, read and write on it while
 * another may close it. Operations borrow the descriptor through Enter and give it back through
 * Leave, which keeps m_users equal to the borrows outstanding. Close refuses new borrowers, wakes
 * the polling ones through an eventfd, waits for the count to reach zero and only then closes the
 * descriptors. m_mutex guards this bookkeeping but is not held during the I/O itself, so a long
 * wait does not block Close.
 */
#include "platform/Tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

TtyOpenResult ClassifyOpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
        case EIO:  // a pseudo-terminal whose peer is gone or not yet unlocked
            return TtyOpenResult::Missing;
        case EBUSY:
        case EWOULDBLOCK:
            return TtyOpenResult::Busy;
        default:
            return TtyOpenResult::Failed;
    }
}

// Raw mode with byte-at-a-time reads: VMIN 1 makes a non-blocking read with
// nothing queued fail with EAGAIN, so a 0-byte read always means end of link.
bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// termios takes speed codes, not plain rates: 115200 maps to B115200, while 100000 is not in the
// table, so SetLine returns false with the line settings untouched.
bool SpeedOf(std::uint32_t baud, speed_t& speed) {
    struct Entry {
        std::uint32_t baud;
        speed_t speed;
    };
    static constexpr Entry kSpeeds[] = {
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Entry& e : kSpeeds) {
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

}  // namespace

Tty::~Tty() { Close(); }

TtyOpenResult Tty::Open(const std::string& path) {
    Close();
    m_openError = 0;
    // O_NONBLOCK matters for the open too: without it, opening a serial port can block until the
    // modem reports a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_openError = errno;
        return ClassifyOpenError(m_openError);
    }
    // flock first: it is what stops a second opener running as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno.
        m_openError = errno;
        ::close(fd);
        return m_openError == EWOULDBLOCK ? TtyOpenResult::Busy : TtyOpenResult::Failed;
    }
    if (::ioctl(fd, TIOCEXCL) != 0 || !MakeRaw(fd)) {
        m_openError = errno;
        ::close(fd);
        return TtyOpenResult::Failed;
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        m_openError = errno;
        ::close(fd);
        return TtyOpenResult::Failed;
    }
    // Everything that can fail is done by now, so other threads see either a closed Tty or both
    // descriptors together.
    std::lock_guard lock(m_mutex);
    m_fd = fd;
    m_wakeFd = wakeFd;
    m_path = path;
    return TtyOpenResult::Ok;
}

// On success the Tty owns fd and Close will close it; on failure fd stays with the caller, though
// it may already be non-blocking.
bool Tty::Adopt(int fd) {
    Close();
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return false;
    std::lock_guard lock(m_mutex);
    m_fd = fd;
    m_wakeFd = wakeFd;
    m_path.clear();
    return true;
}

bool Tty::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0 && !m_closing;
}

// The closing check and the count change under one lock, so Close cannot miss a borrower. Each
// true result needs exactly one Leave, or Close waits forever.
bool Tty::Enter(int& fd, int& wakeFd) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0 || m_closing) return false;
    ++m_users;
    fd = m_fd;
    wakeFd = m_wakeFd;
    return true;
}

void Tty::Leave() {
    std::lock_guard lock(m_mutex);
    if (--m_users == 0) m_idle.notify_all();
}

// Call with m_mutex held and m_users at 0: a descriptor closed while in use could have its number
// reused, sending a thread's I/O to another file.
void Tty::ResetLocked() {
    ::close(m_fd);
    ::close(m_wakeFd);
    m_fd = -1;
    m_wakeFd = -1;
    m_path.clear();
}

// Must not be called by a thread between its own Enter and Leave, since it would wait for itself.
void Tty::Close() {
    std::unique_lock lock(m_mutex);
    if (m_closing) {
        // Another thread is closing: return once it has.
        m_idle.wait(lock, [this] { return !m_closing; });
        return;
    }
    if (m_fd < 0) return;
    // Set before the wake-up, so that a woken thread that tries to enter again is refused.
    m_closing = true;
    const std::uint64_t one = 1;
    // Wakes every thread polling this tty; they leave without touching m_fd again.
    [[maybe_unused]] const ssize_t w = ::write(m_wakeFd, &one, sizeof one);
    // The wait releases m_mutex, which Leave needs to lower the count.
    m_idle.wait(lock, [this] { return m_users == 0; });
    ResetLocked();
    m_closing = false;
    m_idle.notify_all();
}

bool Tty::SetLine(std::uint32_t baud) {
    int fd = -1, wakeFd = -1;
    if (!Enter(fd, wakeFd)) return false;
    bool ok = false;
    termios tio{};
    speed_t speed{};
    if (SpeedOf(baud, speed) && tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        // CSIZE is a multi-bit field, so it is cleared before CS8 is set. CLOCAL ignores the modem
        // status lines, so a missing carrier does not count as a hang-up.
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ok = cfsetispeed(&tio, speed) == 0 && cfsetospeed(&tio, speed) == 0 &&
             tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    Leave();
    return ok;
}

bool Tty::Purge() {
    int fd = -1, wakeFd = -1;
    if (!Enter(fd, wakeFd)) return false;
    const bool ok = tcflush(fd, TCIOFLUSH) == 0;
    Leave();
    return ok;
}

TtyWait Tty::WaitFor(short events, int timeoutMs) {
    int fd = -1, wakeFd = -1;
    if (!Enter(fd, wakeFd)) return TtyWait::Gone;
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps signals from extending the wait: 500 ms interrupted after 200 polls
    // again for the remaining 300.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    TtyWait result = TtyWait::Timeout;
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = TtyWait::Gone;
            break;
        }
        if (n == 0) {
            result = TtyWait::Timeout;
            break;
        }
        // Checked first, so closing wins over queued data. The eventfd is never read and therefore
        // stays readable, waking every poller rather than just one.
        if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL) != 0) {
            result = TtyWait::Gone;
            break;
        }
        const short got = fds[0].revents;
        if ((events & POLLIN) != 0 && (got & POLLIN) != 0) {
            // Bytes that arrived before a hang-up are still delivered; a hang-up
            // with nothing queued is the end of the link.
            int queued = 0;
            // With POLLIN and POLLHUP both set, 12 queued bytes give Ready and 0 give Gone, so a
            // reader drains the rest before it sees the end.
            if ((got & (POLLHUP | POLLERR)) == 0 ||
                (::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0)) {
                result = TtyWait::Ready;
            } else {
                result = TtyWait::Gone;
            }
            break;
        }
        if ((got & (POLLHUP | POLLERR)) != 0) {
            result = TtyWait::Gone;
            break;
        }
        if ((got & events) != 0) {
            result = TtyWait::Ready;
            break;
        }
    }
    Leave();
    return result;
}

TtyWait Tty::WaitReadable(int timeoutMs) { return WaitFor(POLLIN, timeoutMs); }

long Tty::Queued() {
    int fd = -1, wakeFd = -1;
    if (!Enter(fd, wakeFd)) return -1;
    int queued = 0;
    const long result = ::ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
    Leave();
    return result;
}

long Tty::Read(void* buffer, std::size_t max) {
    // Returns before Enter, so a zero-size read gives 0 even on a closed tty.
    if (max == 0) return 0;
    int fd = -1, wakeFd = -1;
    if (!Enter(fd, wakeFd)) return -1;
    long result = -1;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, max);
        if (n > 0) {
            result = n;
        } else if (n == 0) {
            // End of file on a tty: the peer hung up. (With VMIN 1 an empty
            // queue gives EAGAIN, unless a peer changed the shared settings.)
            pollfd p{fd, POLLIN, 0};
            const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
            result = hungUp ? -1 : 0;
        } else if (errno == EINTR) {
            continue;
        } else {
            result = (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
        break;
    }
    Leave();
    return result;
}

// The stall timeout applies to each wait for room, not to the whole block: if 600 of 1000 bytes
// are accepted and the queue fills, the next wait gets the full timeout and writing resumes at
// byte 600.
std::size_t Tty::Write(const void* data, std::size_t count, int stallTimeoutMs) {
    int fd = -1, wakeFd = -1;
    if (!Enter(fd, wakeFd)) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // WaitFor borrows the descriptor a second time, so the count is 2 meanwhile. Once
            // Close has begun it returns Gone, and the loop ends with the short count.
            if (WaitFor(POLLOUT, stallTimeoutMs) == TtyWait::Ready) continue;
        }
        break;
    }
    Leave();
    return written;
}
