#pragma once
// Pseudo-terminals standing in for the phone's COM ports: the host opens the
// slave side through a small device bus, the test plays the modem on the master.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/DeviceBus.h"
#include "platform/Types.h"

using Bytes = std::vector<BYTE>;

class Pty {
public:
    Pty() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        const char* name = ::ptsname(m_master);
        if (name != nullptr) m_slavePath = name;
        // Held (without the lock the port takes) to look at the slave's queue and
        // settings from the outside.
        m_observer = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // Raw from the start, as a phone's port is: no line editing, no echo.
        termios tio{};
        if (m_observer >= 0 && ::tcgetattr(m_observer, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_observer, TCSANOW, &tio);
        }
    }
    ~Pty() {
        CloseMaster();
        if (m_observer >= 0) ::close(m_observer);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return m_master >= 0 && m_observer >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }
    int Observer() const { return m_observer; }

    // The peer goes away (unplug): the host's side hangs up.
    void CloseMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

    void Send(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Bytes waiting in the host's input queue.
    int HostQueued() const {
        int n = 0;
        return ::ioctl(m_observer, FIONREAD, &n) == 0 ? n : -1;
    }
    // Waits (bounded) until the host's input queue holds `count` bytes.
    bool WaitHostQueued(int count, int boundMs = 5000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (HostQueued() != count) {
            if (std::chrono::steady_clock::now() > end) return false;
            ::poll(nullptr, 0, 2);
        }
        return true;
    }

    // Reads exactly `count` bytes the host wrote, within `boundMs`; fewer when
    // the bound passes or the host side closes.
    Bytes Receive(std::size_t count, int boundMs = 5000) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            if (!(p.revents & POLLIN)) break;
            BYTE buf[4096];
            const ssize_t n = ::read(m_master, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int m_master = -1;
    int m_observer = -1;
    std::string m_slavePath;
};

// A device bus that knows only COM ports, each a given tty node.
class PortBus : public IDeviceBus {
public:
    void Map(int comNumber, const std::string& path) { m_ports[comNumber] = path; }
    std::vector<std::string> InterfacePaths(const std::string&) override { return {}; }
    std::string PortPath(int comNumber) override {
        const auto it = m_ports.find(comNumber);
        return it == m_ports.end() ? std::string() : it->second;
    }
    bool StartWatching() override { return false; }
    int PollFd() const override { return -1; }
    std::vector<DeviceChange> TakeChanges() override { return {}; }

private:
    std::map<int, std::string> m_ports;
};
