/*
 * Opens a pty pair, keeps both ends and gives a test bounded reads and queue checks on them. The
 * slave is made raw in the constructor, so echo and line editing do not alter the data. Receive
 * and WaitHostQueued each measure against one steady-clock deadline, so an interrupted wait does
 * not start its bound anew.
 */
#include "support/PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {
using Steady = std::chrono::steady_clock;

int MsLeft(Steady::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now()).count();
    // Clamped at 0, because a negative timeout would make poll wait without end.
    return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

PtyPeer::PtyPeer() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // An early return leaves m_slave at -1, so Ok() is false; the destructor still closes an
    // opened master.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) return;
    m_path = name;
    m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (m_slave >= 0 && ::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
}

PtyPeer::~PtyPeer() {
    Hangup();
    if (m_slave >= 0) ::close(m_slave);
}

bool PtyPeer::Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        // A write may take only part of the data, so the next one goes on from `done`.
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

bool PtyPeer::Send(const std::string& text) { return Send(Bytes(text.begin(), text.end())); }

PtyPeer::Bytes PtyPeer::Receive(std::size_t count, int boundMs) {
    Bytes got;
    const auto end = Steady::now() + std::chrono::milliseconds(boundMs);
    while (got.size() < count && m_master >= 0) {
        const int left = MsLeft(end);
        if (left <= 0) break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;  // interrupted, or the bound: checked above
        if (!(p.revents & POLLIN)) break;        // the host side is gone
        unsigned char buffer[8192];
        // Capped at what is still wanted: surplus bytes stay queued for the next Receive.
        const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

bool PtyPeer::Quiet(int ms) {
    pollfd p{m_master, POLLIN, 0};
    // After Hangup the descriptor is -1, which poll skips, so this waits out `ms` and returns
    // true.
    return ::poll(&p, 1, ms) == 0;
}

int PtyPeer::HostQueued() const {
    int n = 0;
    // FIONREAD on the slave counts what the host has yet to read, without consuming it.
    return ::ioctl(m_slave, FIONREAD, &n) == 0 ? n : -1;
}

bool PtyPeer::WaitHostQueued(int count, int boundMs) const {
    const auto end = Steady::now() + std::chrono::milliseconds(boundMs);
    while (HostQueued() != count) {
        if (Steady::now() > end) return false;
        ::poll(nullptr, 0, 2);
    }
    return true;
}

void PtyPeer::Hangup() {
    if (m_master >= 0) ::close(m_master);
    // Makes a second call harmless, as when the destructor follows an explicit Hangup.
    m_master = -1;
}
