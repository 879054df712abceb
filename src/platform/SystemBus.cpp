/*
 * Keeps one lazily opened system bus connection and runs blocking method calls on it. A caller
 * takes the connection, builds a message on it, hands it to Call and unrefs both message and
 * reply, as NameHasOwner does. Connection may close a broken m_bus and replace it, so ask for it
 * again before each new message.
 */
#include "platform/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/Trace.h"

CSystemBus::~CSystemBus() { Close(); }

// Every call waited for its reply, so nothing is left to send: closing never
// waits on the bus.
void CSystemBus::Close() { m_bus = sd_bus_close_unref(m_bus); }

sd_bus* CSystemBus::Connection() {
    if (m_bus != nullptr && sd_bus_is_open(m_bus) > 0) return m_bus;
    Close();
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
        Trace("system bus: not reached: %s\n", std::strerror(-r));
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, SYSTEM_BUS_CALL_BOUND_US);
    m_bus = bus;
    return m_bus;
}

sd_bus_message* CSystemBus::Call(sd_bus_message* call, const char* what) {
    // Does not reconnect: the message belongs to the connection it was built on, so a new one
    // could not stand in here.
    if (m_bus == nullptr || call == nullptr) return nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(m_bus, call, SYSTEM_BUS_CALL_BOUND_US, &error, &reply);
    if (r < 0) {
        Trace("system bus: %s failed: %s\n", what,
              error.message ? error.message : std::strerror(-r));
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
