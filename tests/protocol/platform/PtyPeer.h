#pragma once
// The far end of a pseudo-terminal for link tests: the master side, in raw
// mode, playing the device. Path() is the slave node the code under test opens.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

class PtyPeer {
public:
    PtyPeer() {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) return;
        char name[128] = {};
        if (ptsname_r(m_fd, name, sizeof name) != 0) return;
        m_path = name;
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    ~PtyPeer() { Hangup(); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool Ok() const { return m_fd >= 0 && !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    int Fd() const { return m_fd; }

    bool Send(const std::vector<unsigned char>& bytes) {
        return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool Send(const std::string& text) {
        return Send(std::vector<unsigned char>(text.begin(), text.end()));
    }

    // Reads until `count` bytes came or `boundMs` passed; returns what came.
    std::vector<unsigned char> Receive(std::size_t count, int boundMs = 5000) {
        std::vector<unsigned char> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            unsigned char buffer[4096];
            const std::size_t want =
                count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer;
            const ssize_t n = ::read(m_fd, buffer, want);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // The device goes away: the slave side sees the hang-up.
    void Hangup() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    std::string m_path;
};
