#include "platform/SleepInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/Trace.h"

namespace {
constexpr char kWho[] = "Orvane";
constexpr char kWhy[] = "writing firmware into a phone";
constexpr char kMode[] = "block";
}  // namespace

CSleepInhibitor::CSleepInhibitor(const char* what) : m_what(what) {}

bool CSleepInhibitor::Take(CSystemBus& bus) {
    if (Held()) return true;
    sd_bus* connection = bus.Connection();
    if (connection == nullptr) return false;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(connection, &call, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "Inhibit") < 0 ||
        sd_bus_message_append(call, "ssss", m_what, kWho, kWhy, kMode) < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    sd_bus_message* reply = bus.Call(call, "Inhibit");
    sd_bus_message_unref(call);
    int fd = -1;
    // The reply owns the descriptor it carries; the lock keeps a copy.
    if (reply != nullptr && sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) {
        m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_message_unref(reply);
    if (m_fd >= 0) Trace("inhibitor lock %s taken\n", m_what);
    return Held();
}

void CSleepInhibitor::Release() {
    if (!Held()) return;
    ::close(m_fd);
    m_fd = -1;
    Trace("inhibitor lock %s released\n", m_what);
}
