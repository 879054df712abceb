#pragma once
// Who wrote a phone, and which run of it a record belongs to: every station has
// an id (`--station-id`, by default the host name), every phone run a run id
// (a random UUID) unique across stations and time. Both go on every JSON event,
// ledger record and log file name of the run, so that the records of many
// stations and many station runs can be told apart when gathered.
#include <map>
#include <string>

// A new run id: a version 4 UUID ("0f8e4c2a-…"), lower case; "" when the
// system gives no random bytes.
std::string NewRunId();

// The host name, the default station id ("station" when it has none).
std::string DefaultStationId();

// A station id is 1 to MAX_STATION_ID printable ASCII characters without blanks
// (it names files and database rows).
constexpr std::size_t MAX_STATION_ID = 64;
bool IsStationId(const std::string& id);

class CRunIdentity {
public:
    explicit CRunIdentity(std::string stationId = DefaultStationId());

    void SetStationId(std::string id) { m_stationId = std::move(id); }
    const std::string& StationId() const { return m_stationId; }

    // The run id of the station's phone `number` (1, 2, …), made when first
    // asked for; "" for 0 (no phone).
    const std::string& Assign(int number);
    // Its run id when one was made, else "".
    const std::string& Of(int number) const;

private:
    std::string m_stationId;
    std::map<int, std::string> m_runIds;  // phone number -> its run id
};
