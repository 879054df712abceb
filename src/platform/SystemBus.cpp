#include "platform/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Trace.h"

CSystemBus::~CSystemBus() { Close(); }

// Every call waited for its reply, so nothing is left to send: closing never
// waits on the bus.
void CSystemBus::Close() { m_bus = sd_bus_close_unref(m_bus); }

namespace {
std::uint64_t NowUs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// Drives the connection's handshake until the bus daemon has answered it, for
// at most the bound of a call. sd-bus would otherwise wait for the handshake
// inside the first call, up to its own bound of 90 s, whatever that call's
// bound: a daemon that accepts connections and never answers would hold the
// caller that long.
bool AwaitHandshake(sd_bus* bus) {
    const std::uint64_t until = NowUs() + SYSTEM_BUS_CALL_BOUND_US;
    for (;;) {
        int r = sd_bus_is_ready(bus);
        if (r != 0) return r > 0;
        r = sd_bus_process(bus, nullptr);
        if (r < 0) return false;
        if (r > 0) continue;
        const std::uint64_t now = NowUs();
        if (now >= until || sd_bus_wait(bus, until - now) < 0) return false;
    }
}
}  // namespace

void CSystemBus::Retry() { m_bUnreachable = false; }

sd_bus* CSystemBus::Connection() {
    if (m_bUnreachable) return nullptr;
    if (m_bus != nullptr && sd_bus_is_open(m_bus) > 0) return m_bus;
    Close();
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
        Trace("system bus: not reached: %s\n", std::strerror(-r));
        m_bUnreachable = true;
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, SYSTEM_BUS_CALL_BOUND_US);
    m_bus = bus;
    ++m_generation;
    if (!AwaitHandshake(bus)) {
        Trace("system bus: the daemon did not answer the connection\n");
        Close();
        m_bUnreachable = true;
        return nullptr;
    }
    return m_bus;
}

sd_bus_message* CSystemBus::Call(sd_bus_message* call, const char* what, std::string* refusal) {
    if (refusal != nullptr) refusal->clear();
    if (m_bus == nullptr || call == nullptr) return nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(m_bus, call, SYSTEM_BUS_CALL_BOUND_US, &error, &reply);
    // A bus that let a call's bound pass is not asked again until Retry: a
    // stuck daemon costs one bound, not one per call.
    if (r == -ETIMEDOUT) m_bUnreachable = true;
    if (r < 0) {
        Trace("system bus: %s failed: %s\n", what,
              error.message ? error.message : std::strerror(-r));
        if (refusal != nullptr && sd_bus_error_is_set(&error))
            *refusal = error.message ? error.message : error.name;
        sd_bus_error_free(&error);
        return nullptr;
    }
    sd_bus_error_free(&error);
    return reply;
}

bool CSystemBus::NameHasOwner(const std::string& name) {
    sd_bus* bus = Connection();
    if (bus == nullptr) return false;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner") < 0 ||
        sd_bus_message_append(call, "s", name.c_str()) < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    sd_bus_message* reply = Call(call, "NameHasOwner");
    sd_bus_message_unref(call);
    int owned = 0;
    // sd-bus stores a boolean in an int, hence the type. Without a reply owned stays 0, so a
    // failed call looks the same as a name nobody owns.
    if (reply != nullptr && sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
    sd_bus_message_unref(reply);
    return owned != 0;
}

std::string CSystemBus::NameOwner(const std::string& name) {
    sd_bus* bus = Connection();
    if (bus == nullptr) return {};
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetNameOwner") < 0 ||
        sd_bus_message_append(call, "s", name.c_str()) < 0) {
        sd_bus_message_unref(call);
        return {};
    }
    // An unowned name is an error reply: no owner, nothing to trace.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(bus, call, SYSTEM_BUS_CALL_BOUND_US, &error, &reply);
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    if (r == -ETIMEDOUT) m_bUnreachable = true;
    const char* owner = nullptr;
    std::string unique;
    if (r >= 0 && sd_bus_message_read(reply, "s", &owner) >= 0 && owner != nullptr) unique = owner;
    sd_bus_message_unref(reply);
    return unique;
}
