/*
 * Binds and listens first and redirects the environment last, so after a failure the variable is
 * unchanged and Listening() is false.
 */
#include "support/StuckBus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

StuckBus::StuckBus() {
    const std::string path = m_dir / "bus";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its final NUL: with Linux's 108-byte sun_path, 107 characters fit
    // and 108 give up here instead of being cut short.
    if (path.size() >= sizeof address.sun_path) return;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A backlog deeper than the connections a test makes: each one completes.
    constexpr int kBacklog = 64;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_env = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str());
}

StuckBus::~StuckBus() {
    // Restores the variable before the socket closes, so it never names a closed one.
    m_env.reset();
    if (m_fd >= 0) ::close(m_fd);
}
