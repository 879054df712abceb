#pragma once
// Where the records of many stations are gathered: a store beside each
// station's own ledger, which stays the outbox (CFleetForwarder sends it what
// the ledger holds). One interface, so that another store can be added beside
// the first without touching the station.
#include <string>
#include <vector>

enum class FleetStore {
    Stored,       // every record is stored (those already there left as they were)
    Unreachable,  // the store cannot be reached or refuses this station: try later
    Refused,      // the store refused a record itself (it is not one it can take)
};

class IFleetSink {
public:
    virtual ~IFleetSink() = default;
    // Reaches the store, its schema made when missing; false with `error`
    // saying why (never with credentials in it).
    virtual bool Connect(std::string& error) = 0;
    virtual bool Connected() const = 0;
    // Stores ledger records (JSON lines, each with its "run_id" and "record"),
    // all or none, each once: the key of a record is its run id and its kind,
    // and a record already stored is left as it is. Unreachable drops the
    // connection.
    virtual FleetStore Store(const std::vector<std::string>& records, std::string& error) = 0;
    virtual void Disconnect() = 0;
};
