#pragma once
// A D-Bus daemon of the test's own that stands in for the system bus: while it
// lives, DBUS_SYSTEM_BUS_ADDRESS points at it, for the test's process and the
// programs it starts. Services on it are python-dbusmock mocks, each logging
// the calls it answers to a file of its own.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

// The mocks' interpreter: the system's, where Debian's python3-dbusmock is.
inline constexpr char SYSTEM_PYTHON[] = "/usr/bin/python3";

class PrivateSystemBus {
public:
    // What this machine lacks to run a private bus with mocks ("" when
    // nothing): dbus-daemon or python-dbusmock.
    static std::string Missing();

    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // The daemon runs and answers.
    bool Running() const { return m_bRunning; }
    const std::string& Address() const { return m_address; }

    // Starts `python3 -m dbusmock --system --logfile LOG` with `args`, and
    // waits until `name` is owned; the path of its call log, "" when it did
    // not come up.
    std::string StartMock(const std::string& name, const std::vector<std::string>& args);
    // Ends the mock that owns `name` (its name goes with it).
    void StopMock(const std::string& name);

private:
    TempDir m_dir{"orvane-dbus"};
    std::string m_address;
    std::unique_ptr<ScopedEnv> m_env;
    std::unique_ptr<ChildProcess> m_daemon;
    std::vector<std::pair<std::string, std::unique_ptr<ChildProcess>>> m_mocks;
    bool m_bRunning = false;
};

// ---- Calls a test makes on the private bus (sd-bus; false/empty on error) ----

// The (what, who, why, mode) of logind's inhibitors, each "what|who|why|mode".
std::vector<std::string> ListInhibitors();
// Adds an object at `path` with one interface and one string property to the
// mock that owns `service` (main object `mainPath`).
bool AddMockObject(const std::string& service, const std::string& mainPath, const std::string& path,
                   const std::string& interface, const std::string& property,
                   const std::string& value);
// Adds method `method` (in signature `inSig`, no reply value) on `interface`
// to the main object of the mock that owns `service`; `code` is the Python
// the mock runs for a call (a raise answers with an error).
bool AddMockMethod(const std::string& service, const std::string& mainPath,
                   const std::string& interface, const std::string& method,
                   const std::string& inSig, const std::string& code = "");
