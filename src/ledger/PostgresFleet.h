#pragma once
// The fleet store in a PostgreSQL database (libpq): one table of records keyed
// by run id and record kind, and a table that says the schema's version. Both
// are made when missing. The URL is libpq's ("postgresql://host/db"); the
// credentials come from where libpq takes them (the URL, PGPASSFILE, the
// service file) and are never said.
#include <functional>
#include <string>

#include "ledger/FleetSink.h"

typedef struct pg_conn PGconn;

// The schema this program writes; a database whose schema is newer is left alone.
constexpr int FLEET_SCHEMA_VERSION = 1;

// True when `url` is a PostgreSQL URL libpq can take ("postgresql://" or
// "postgres://" and a well-formed rest).
bool IsFleetUrl(const std::string& url);

// Reads the records of the fleet's database at `url` back as ledger lines, in
// the order of their times (a begin before its end): those at `since` or
// later and before `until` (ISO times; "" for no bound) of `station` ("" for
// every station). False with `error` (never with credentials in it).
bool ReadFleetRecords(const std::string& url, const std::string& since, const std::string& until,
                      const std::string& station,
                      const std::function<void(const std::string&)>& onRecord, std::string& error);

class CPostgresFleet : public IFleetSink {
public:
    explicit CPostgresFleet(std::string url);
    ~CPostgresFleet() override;
    CPostgresFleet(const CPostgresFleet&) = delete;
    CPostgresFleet& operator=(const CPostgresFleet&) = delete;

    bool Connect(std::string& error) override;
    bool Connected() const override { return m_conn != nullptr; }
    FleetStore Store(const std::vector<std::string>& records, std::string& error) override;
    void Disconnect() override;

    // The open connection (for the reports), or null.
    PGconn* Connection() const { return m_conn; }

private:
    bool MakeSchema(std::string& error);

    std::string m_url;
    PGconn* m_conn = nullptr;
};
