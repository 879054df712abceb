#pragma once
// A system bus whose daemon accepts connections and never answers: a socket
// that listens (the kernel completes each connection into its backlog) and is
// never read. While it lives, DBUS_SYSTEM_BUS_ADDRESS points at it.
#include <memory>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

class StuckBus {
public:
    StuckBus();
    ~StuckBus();
    StuckBus(const StuckBus&) = delete;
    StuckBus& operator=(const StuckBus&) = delete;

    // The socket listens.
    bool Listening() const { return m_fd >= 0; }

private:
    TempDir m_dir{"orvane-stuck-bus"};
    int m_fd = -1;
    std::unique_ptr<ScopedEnv> m_env;
};
