/*
 * Runs a dbus-daemon on a socket in a temporary folder and python-dbusmock processes as the
 * services on it. The constructor starts the daemon, points DBUS_SYSTEM_BUS_ADDRESS at it and
 * polls until it answers; StartMock and StopMock then poll for a name to appear or go. The free
 * functions open a system bus connection of their own for each call, which sd-bus directs to the
 * private daemon through that variable, so they need a living PrivateSystemBus.
 */
#include "support/PrivateSystemBus.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/SystemBus.h"
#include "support/WaitFor.h"

namespace {
constexpr char kDaemon[] = "/usr/bin/dbus-daemon";
// Bound of the wait for the daemon or a mock to come up: a python program
// starting on a loaded machine takes seconds; far above that.
constexpr int kComeUpMs = 60000;
// How often that wait looks.
constexpr int kComeUpPollMs = 20;

// A call on the system bus (the private one while it lives); the reply, or
// null. The caller unrefs both.
sd_bus_message* CallMock(sd_bus* bus, sd_bus_message* call) {
    sd_bus_message* reply = nullptr;
    // A timeout of 0 means sd-bus's default one. An error reply also comes back as a negative
    // result, hence as null.
    if (sd_bus_call(bus, call, 0, nullptr, &reply) < 0) return nullptr;
    return reply;
}
}  // namespace

std::string PrivateSystemBus::Missing() {
    if (::access(kDaemon, X_OK) != 0) return "dbus-daemon is not installed";
    // Importing the module in the mocks' own interpreter shows whether they could start; a probe
    // that does not end in time counts as missing too.
    ChildProcess probe(SYSTEM_PYTHON, {"-c", "import dbusmock"});
    const std::optional<int> status = probe.Wait(kComeUpMs);
    if (!status || *status != 0) return "python3-dbusmock is not installed";
    return "";
}

PrivateSystemBus::PrivateSystemBus() {
    if (m_dir.Path().empty()) return;
    const std::string socket = m_dir / "bus";
    m_address = "unix:path=" + socket;
    // The --session configuration lets any client own any name, which the mocks need to take the
    // names of system services.
    m_daemon = std::make_unique<ChildProcess>(
        kDaemon,
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--address=" + m_address});
    m_env = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str());
    m_bRunning = WaitFor(
                     [&] {
                         // A daemon that has died ends the wait at once instead of using up the
                         // whole minute; the Running() check after the wait then turns that into
                         // false.
                         if (!m_daemon->Running()) return true;
                         CSystemBus bus;
                         return bus.NameHasOwner("org.freedesktop.DBus");
                     },
                     kComeUpMs, kComeUpPollMs) &&
                 m_daemon->Running();
}

// The mocks end before the daemon they are connected to, and the variable is put back last. The
// folder with the socket and logs outlives this body, being a member.
PrivateSystemBus::~PrivateSystemBus() {
    m_mocks.clear();
    m_daemon.reset();
    m_env.reset();
}

std::string PrivateSystemBus::StartMock(const std::string& name,
                                        const std::vector<std::string>& args) {
    if (!m_bRunning) return "";
    // StopMock leaves its entry in m_mocks, so the size only grows while the bus lives and no log
    // name comes twice: mock0.log, mock1.log, and so on, even for a name started again.
    const std::string log = m_dir / ("mock" + std::to_string(m_mocks.size()) + ".log");
    std::vector<std::string> argv{"-m", "dbusmock", "--system", "--logfile", log};
    argv.insert(argv.end(), args.begin(), args.end());
    m_mocks.emplace_back(name, std::make_unique<ChildProcess>(SYSTEM_PYTHON, argv));
    ChildProcess& mock = *m_mocks.back().second;
    const bool up = WaitFor(
        [&] {
            if (!mock.Running()) return true;
            CSystemBus bus;
            return bus.NameHasOwner(name);
        },
        kComeUpMs, kComeUpPollMs);
    return up && mock.Running() ? log : "";
}

void PrivateSystemBus::StopMock(const std::string& name) {
    for (auto& [owned, mock] : m_mocks) {
        if (owned == name) mock->Kill();
    }
    // Waiting until the daemon has dropped the name keeps a following StartMock of the same name
    // from taking the old owner for the new one.
    WaitFor([&] { return !CSystemBus().NameHasOwner(name); }, kComeUpMs, kComeUpPollMs);
}

std::vector<std::string> ListInhibitors() {
    std::vector<std::string> list;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return list;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "ListInhibitors") >= 0) {
        reply = CallMock(bus, call);
    }
    if (reply != nullptr && sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
        const char *what, *who, *why, *mode;
        std::uint32_t uid, pid;
        // The read gives 0 at the end of the array. The strings point into the reply, so they are
        // copied before it is released; uid and pid are read to match the signature but left out.
        while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
            list.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return list;
}

namespace {
// `append` adds the arguments to the new call; a negative result from it means the call is not
// sent. True says that the mock replied without an error.
template <typename Append>
bool MockCall(const std::string& service, const std::string& mainPath, const char* member,
              Append append) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, service.c_str(), mainPath.c_str(),
                                       "org.freedesktop.DBus.Mock", member) >= 0 &&
        append(call) >= 0) {
        reply = CallMock(bus, call);
    }
    const bool done = reply != nullptr;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return done;
}
}  // namespace

bool AddMockObject(const std::string& service, const std::string& mainPath, const std::string& path,
                   const std::string& interface, const std::string& property,
                   const std::string& value) {
    return MockCall(service, mainPath, "AddObject", [&](sd_bus_message* call) {
        // The 1 is the number of entries in the property dictionary, whose value is a variant of
        // type "s"; the closing 0 is an empty method list.
        return sd_bus_message_append(call, "ssa{sv}a(ssss)", path.c_str(), interface.c_str(), 1,
                                     property.c_str(), "s", value.c_str(), 0);
    });
}

bool AddMockMethod(const std::string& service, const std::string& mainPath,
                   const std::string& interface, const std::string& method,
                   const std::string& inSig, const std::string& code) {
    return MockCall(service, mainPath, "AddMethod", [&](sd_bus_message* call) {
        // The arguments go in the order interface, method, in signature, out signature, code; the
        // empty fourth one declares no reply value.
        return sd_bus_message_append(call, "sssss", interface.c_str(), method.c_str(),
                                     inSig.c_str(), "", code.c_str());
    });
}
