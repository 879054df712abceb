#include "platform/ModemManagerGuard.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/Trace.h"

namespace {
constexpr char kService[] = "org.freedesktop.ModemManager1";
constexpr char kPath[] = "/org/freedesktop/ModemManager1";
constexpr char kModemInterface[] = "org.freedesktop.ModemManager1.Modem";

// A call to ModemManager that never starts it: only a running one is asked.
sd_bus_message* NewCall(sd_bus* bus, const char* interface, const char* member) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, kService, kPath, interface, member) < 0)
        return nullptr;
    sd_bus_message_set_auto_start(call, 0);
    return call;
}

// Reads one {sv} dictionary (a{sv}, entered by the caller's read position):
// the string value of `Device`, "" when absent or of another type.
std::string DeviceOf(sd_bus_message* reply) {
    std::string device;
    if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0) return device;
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(reply, "s", &name) < 0) return device;
        const char* value = nullptr;
        // Each value has to be read or skipped, or leaving the entry below fails. A Device that is
        // not a string fails the read and goes on to the skip.
        if (std::strcmp(name, "Device") == 0 && sd_bus_message_read(reply, "v", "s", &value) >= 0) {
            // The pointer refers to memory of the reply, so the text is copied before the reply is
            // released.
            device = value ? value : "";
        } else if (sd_bus_message_skip(reply, "v") < 0) {
            return device;
        }
        if (sd_bus_message_exit_container(reply) < 0) return device;
    }
    sd_bus_message_exit_container(reply);
    return device;
}

// The `Device` of every modem in a GetManagedObjects reply, `each` called per
// modem; false when the reply cannot be read.
template <typename F>
bool ForEachModemDevice(sd_bus_message* reply, F each) {
    // The reply is three dictionaries deep: object path to interfaces, interface to properties,
    // property to value. DeviceOf reads the innermost one for the modem interface; those of other
    // interfaces are skipped whole.
    if (sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}") < 0) return false;
    while (sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}") > 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) < 0 ||
            sd_bus_message_enter_container(reply, 'a', "{sa{sv}}") < 0) {
            return false;
        }
        while (sd_bus_message_enter_container(reply, 'e', "sa{sv}") > 0) {
            const char* interface = nullptr;
            if (sd_bus_message_read(reply, "s", &interface) < 0) return false;
            if (std::strcmp(interface, kModemInterface) == 0) {
                each(DeviceOf(reply));
            } else if (sd_bus_message_skip(reply, "a{sv}") < 0) {
                return false;
            }
            if (sd_bus_message_exit_container(reply) < 0) return false;
        }
        // Leaves the interface list first, then the entry of the object that holds it.
        if (sd_bus_message_exit_container(reply) < 0 || sd_bus_message_exit_container(reply) < 0)
            return false;
    }
    return sd_bus_message_exit_container(reply) >= 0;
}

// `refusal` gets ModemManager's error when it refused (polkit: an ordinary
// user is not allowed to control it).
bool InhibitDevice(CSystemBus& bus, const std::string& uid, bool inhibit,
                   std::string* refusal = nullptr) {
    sd_bus* connection = bus.Connection();
    if (connection == nullptr) return false;
    sd_bus_message* call = NewCall(connection, kService, "InhibitDevice");
    if (call == nullptr || sd_bus_message_append(call, "sb", uid.c_str(), inhibit ? 1 : 0) < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    sd_bus_message* reply = bus.Call(call, "InhibitDevice", refusal);
    sd_bus_message_unref(call);
    const bool done = reply != nullptr;
    sd_bus_message_unref(reply);
    return done;
}
}  // namespace

std::string ModemManagerProbeNotice(const std::string& usbPath) {
    return "ModemManager runs and may probe the port of the phone" +
           (usbPath.empty() ? std::string() : " at " + usbPath) +
           ": install the rules that keep it away with `sudo orvane-cli udev-rules --install`";
}

bool ModemManagerHasModemAt(CSystemBus& bus, const std::string& syspath) {
    sd_bus* connection = bus.Connection();
    // DeviceOf gives "" for a modem without a readable Device, which an empty syspath would
    // wrongly match.
    if (connection == nullptr || syspath.empty()) return false;
    sd_bus_message* call =
        NewCall(connection, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    sd_bus_message* reply = bus.Call(call, "GetManagedObjects");
    sd_bus_message_unref(call);
    bool found = false;
    if (reply != nullptr && !ForEachModemDevice(reply, [&](const std::string& device) {
            // Keeps an earlier match when the modems after it differ.
            found = found || device == syspath;
        })) {
        Trace("ModemManager: its modems could not be read\n");
    }
    sd_bus_message_unref(reply);
    return found;
}

std::string ModemManagerRefusalNotice(const std::string& usbPath, const std::string& refusal) {
    return "ModemManager did not let the phone" +
           (usbPath.empty() ? std::string() : " at " + usbPath) + " go (" + refusal +
           ") and may probe its port: install the rules that keep it away with "
           "`sudo orvane-cli udev-rules --install`";
}

std::string CModemManagerGuard::Guard(CSystemBus& bus, const std::string& usbPath,
                                      const PhoneUsbDevice& device) {
    m_usbPath = usbPath;
    m_bTold = false;
    if (device.syspath.empty() || !bus.NameHasOwner(kService)) return {};
    return InhibitModemOf(bus, device, true);
}

std::string CModemManagerGuard::GuardAgain(CSystemBus& bus, const PhoneUsbDevice& device) {
    // A ModemManager that restarted since the inhibition holds none of it:
    // its new owner is asked again.
    if (!m_uid.empty() && bus.NameOwner(kService) != m_owner) {
        Trace("ModemManager: restarted; modem %s is no longer inhibited\n", m_uid.c_str());
        m_uid.clear();
    }
    if (!m_uid.empty() || device.syspath.empty() || !bus.NameHasOwner(kService)) return {};
    return InhibitModemOf(bus, device, false);
}

std::string CModemManagerGuard::InhibitModemOf(CSystemBus& bus, const PhoneUsbDevice& device,
                                               bool atBeginning) {
    std::string notice;
    if (ModemManagerHasModemAt(bus, device.syspath)) {
        const std::string owner = bus.NameOwner(kService);
        std::string refusal;
        if (InhibitDevice(bus, device.syspath, true, &refusal)) {
            m_uid = device.syspath;
            m_owner = owner;
            Trace("ModemManager: modem %s inhibited\n", m_uid.c_str());
        } else if (!refusal.empty() && !device.modemManagerIgnores) {
            notice = ModemManagerRefusalNotice(m_usbPath, refusal);
        }
    }
    // Without the rules the run's log is told once that ModemManager may
    // probe the port, at the run's beginning or when it refused.
    if (notice.empty() && atBeginning && !device.modemManagerIgnores)
        notice = ModemManagerProbeNotice(m_usbPath);
    if (m_bTold) return {};
    m_bTold = !notice.empty();
    return notice;
}

void CModemManagerGuard::Release(CSystemBus& bus) {
    if (m_uid.empty()) return;
    // A ModemManager that restarted holds nothing of this run's.
    if (bus.NameOwner(kService) != m_owner) {
        Trace("ModemManager: restarted; modem %s was no longer inhibited\n", m_uid.c_str());
        m_uid.clear();
        return;
    }
    // Also when this fails, ModemManager gives the modem back once the
    // program leaves the bus.
    InhibitDevice(bus, m_uid, false);
    Trace("ModemManager: modem %s given back\n", m_uid.c_str());
    m_uid.clear();
}
