#include "ledger/PostgresFleet.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace {

// A database that does not answer is given up on after this long (libpq's
// own default is to wait for ever), and tried again later.
constexpr char kConnectTimeoutS[] = "10";

// Taken by every station that makes the schema, so that two stations starting
// at once do not make it twice. Any number, the same in every station.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(72621888)";

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS orvane_schema (version integer NOT NULL);"
    "INSERT INTO orvane_schema (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM orvane_schema);"
    "CREATE TABLE IF NOT EXISTS orvane_records ("
    " run_id text NOT NULL,"
    " kind text NOT NULL,"  // begin, end, unfinished
    " station text NOT NULL,"
    " phone bigint,"
    " label text,"
    " usb_path text,"
    " usb_serial text,"
    " outcome text,"  // end: completed, failed, timed_out, interrupted
    " cause text,"    // end: none, block_refused, removed, ...
    " started timestamptz,"
    " at timestamptz NOT NULL,"  // begin: its start; end: its end; unfinished: when said
    " duration_ms bigint,"
    " record jsonb NOT NULL,"  // the ledger line itself
    " stored timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY (run_id, kind));"
    "CREATE INDEX IF NOT EXISTS orvane_records_at ON orvane_records (at);"
    "CREATE INDEX IF NOT EXISTS orvane_records_station ON orvane_records (station, label);";

// The records of a batch, one JSON array, taken apart by the server.
constexpr char kInsert[] =
    "INSERT INTO orvane_records (run_id, kind, station, phone, label, usb_path, usb_serial,"
    " outcome, cause, started, at, duration_ms, record)"
    " SELECT r->>'run_id', coalesce(r->>'record', 'end'), coalesce(r->>'station', ''),"
    " (r->>'phone')::bigint, r->>'label', r->>'usb_path', r->>'usb_serial', r->>'outcome',"
    " r->>'cause', coalesce(r->>'start', r->>'time')::timestamptz,"
    " coalesce(r->>'end', r->>'time')::timestamptz, (r->>'duration_ms')::bigint, r"
    " FROM jsonb_array_elements($1::jsonb) AS r"
    " ON CONFLICT (run_id, kind) DO NOTHING";

// libpq's message without its line end.
std::string MessageOf(PGconn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const std::size_t cut = text.find('\n');
    if (cut != std::string::npos) {
        // The first line says what failed; the rest is detail of libpq's.
        text = text.substr(0, cut);
    }
    return text;
}

// A statement refused for what it holds (data exceptions, integrity
// violations) rather than for the connection or the server.
bool RefusedForItsData(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && (state[0] == '2' && (state[1] == '2' || state[1] == '3'));
}

}  // namespace

bool IsFleetUrl(const std::string& url) {
    if (url.rfind("postgresql://", 0) != 0 && url.rfind("postgres://", 0) != 0) return false;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    PQfreemem(error);
    if (!options) return false;
    PQconninfoFree(options);
    return true;
}

CPostgresFleet::CPostgresFleet(std::string url) : m_url(std::move(url)) {}

CPostgresFleet::~CPostgresFleet() { Disconnect(); }

void CPostgresFleet::Disconnect() {
    if (m_conn) PQfinish(m_conn);
    m_conn = nullptr;
}

bool CPostgresFleet::Connect(std::string& error) {
    Disconnect();
    // The URL is expanded in place of dbname; what it says overrides the
    // bound given before it.
    const char* keys[] = {"connect_timeout", "dbname", "application_name", nullptr};
    const char* values[] = {kConnectTimeoutS, m_url.c_str(), "orvane-cli station", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        error = MessageOf(conn);
        if (conn) PQfinish(conn);
        return false;
    }
    // libpq writes the server's notices ("relation ... already exists,
    // skipping") to stderr unless told otherwise; nothing here prints.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    m_conn = conn;
    if (!MakeSchema(error)) {
        Disconnect();
        return false;
    }
    return true;
}

bool CPostgresFleet::MakeSchema(std::string& error) {
    const std::string script = std::string("BEGIN;") + kSchemaLock + ";" + kSchema + "COMMIT;";
    PGresult* made = PQexec(m_conn, script.c_str());
    const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    if (!ok) {
        error = "cannot make the schema: " + MessageOf(m_conn);
        PGresult* rollback = PQexec(m_conn, "ROLLBACK");
        PQclear(rollback);
        return false;
    }
    PGresult* version = PQexec(m_conn, "SELECT max(version) FROM orvane_schema");
    const bool read = PQresultStatus(version) == PGRES_TUPLES_OK && PQntuples(version) == 1;
    const int found = read ? std::atoi(PQgetvalue(version, 0, 0)) : 0;
    PQclear(version);
    if (!read) {
        error = "cannot read the schema's version: " + MessageOf(m_conn);
        return false;
    }
    if (found > FLEET_SCHEMA_VERSION) {
        error = "the database's schema is version " + std::to_string(found) +
                ", newer than this station's " + std::to_string(FLEET_SCHEMA_VERSION);
        return false;
    }
    return true;
}

FleetStore CPostgresFleet::Store(const std::vector<std::string>& records, std::string& error) {
    if (!m_conn) {
        error = "not connected";
        return FleetStore::Unreachable;
    }
    if (records.empty()) return FleetStore::Stored;
    std::string batch = "[";
    for (const std::string& record : records) {
        if (batch.size() > 1) batch += ',';
        batch += record;
    }
    batch += ']';
    const char* params[] = {batch.c_str()};
    PGresult* result = PQexecParams(m_conn, kInsert, 1, nullptr, params, nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    FleetStore stored = FleetStore::Stored;
    if (status != PGRES_COMMAND_OK) {
        error = MessageOf(m_conn);
        stored = RefusedForItsData(result) ? FleetStore::Refused : FleetStore::Unreachable;
    }
    PQclear(result);
    if (stored == FleetStore::Unreachable) Disconnect();
    return stored;
}

bool ReadFleetRecords(const std::string& url, const std::string& since, const std::string& until,
                      const std::string& station,
                      const std::function<void(const std::string&)>& onRecord, std::string& error) {
    CPostgresFleet fleet(url);
    if (!fleet.Connect(error)) return false;
    // The filters are parameters, never part of the statement's text.
    constexpr char kSelect[] =
        "SELECT record::text FROM orvane_records"
        " WHERE ($1 = '' OR at >= $1::timestamptz) AND ($2 = '' OR at < $2::timestamptz)"
        " AND ($3 = '' OR station = $3)"
        " ORDER BY at, kind, station, run_id";
    const char* params[] = {since.c_str(), until.c_str(), station.c_str()};
    PGresult* rows =
        PQexecParams(fleet.Connection(), kSelect, 3, nullptr, params, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(rows) == PGRES_TUPLES_OK;
    if (ok) {
        for (int i = 0; i < PQntuples(rows); ++i) onRecord(PQgetvalue(rows, i, 0));
    } else {
        error = MessageOf(fleet.Connection());
    }
    PQclear(rows);
    return ok;
}
