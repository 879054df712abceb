#pragma once
// A connection to the D-Bus system bus (sd-bus), opened when first needed and
// kept while the program runs: what a service holds for a caller (an inhibited
// modem) it gives back when the caller leaves the bus. Every call, and the
// connection's handshake, is bounded (SYSTEM_BUS_CALL_BOUND_US); a missing bus, a missing service
// or an error is a failed call, said in the developer trace only. One thread uses it.
#include <cstdint>
#include <string>

struct sd_bus;
struct sd_bus_message;

// A service answers on the system bus within milliseconds; a second covers a
// loaded machine. A caller never waits on the bus longer than this per call,
// whether the service is stuck or gone.
inline constexpr std::uint64_t SYSTEM_BUS_CALL_BOUND_US = 1000 * 1000;

class CSystemBus {
public:
    CSystemBus() = default;
    ~CSystemBus();
    CSystemBus(const CSystemBus&) = delete;
    CSystemBus& operator=(const CSystemBus&) = delete;

    // The connection, opened (again) when there is none or it broke; null when
    // the bus cannot be reached. A bus that could not be reached, or let a
    // call's bound pass, stays unreached until Retry.
    sd_bus* Connection();
    // The next Connection tries the bus again (a run's beginning does).
    void Retry();
    // The connection open now, null when none; never connects.
    sd_bus* Existing() const { return m_bus; }
    // Counts the connections opened: a new one has none of the old one's matches.
    unsigned Generation() const { return m_generation; }
    // Somebody owns `name` on the bus now (never starts a service).
    bool NameHasOwner(const std::string& name);
    // The unique name that owns `name` now, "" when none (never starts a
    // service). A service that restarted has a new one.
    std::string NameOwner(const std::string& name);
    // Sends `call` (made by the caller on Connection()) and returns its reply,
    // or null after an error or the bound (both traced with `what`). The
    // caller unrefs the reply. `refusal`, when given, gets the service's
    // error message when it answered with an error ("" otherwise).
    sd_bus_message* Call(sd_bus_message* call, const char* what, std::string* refusal = nullptr);
    // Drops the connection.
    void Close();

private:
    sd_bus* m_bus = nullptr;
    bool m_bUnreachable = false;
    unsigned m_generation = 0;
};
