#pragma once
// A station's forwarding of its results file to the fleet's database
// (--fleet URL, --station-id ID), for either front end of a station: the
// options checked in the same words, one forwarder made on the open results
// file, poked at each record, its news taken on the front end's own thread,
// and finished within one bound when the station ends. The URL is never said:
// it may hold a password.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFleetForwarder;

class CStationFleet {
public:
    // When a station ends, what its database has not acknowledged is sent
    // within this; what is left stays in the results file and goes at the
    // next start.
    static constexpr int FINISH_MS = 5000;

    // What is wrong with a --fleet URL ("" when libpq can take it), in words
    // that never hold the URL.
    static std::string UrlError(const std::string& url);
    // What is wrong with a --station-id ("" when it can name the station).
    static std::string StationIdError(const std::string& id);

    CStationFleet();
    ~CStationFleet();
    CStationFleet(const CStationFleet&) = delete;
    CStationFleet& operator=(const CStationFleet&) = delete;

    // Starts forwarding the results file at `ledgerPath` (open already) to
    // the database at `url` (checked with UrlError); once.
    void Start(const std::string& url, const std::string& ledgerPath);
    bool Active() const { return m_forwarder != nullptr; }

    // The results file has a new record: forwarded now.
    void Poke();
    // What is to be said since the last call: the database lost, reached
    // again, a record it refused.
    std::vector<std::string> TakeNews();
    // Records of the results file the database has not acknowledged (0 when
    // not forwarding).
    std::uint64_t Unsent() const;
    // "fleet: 12 unsent".
    std::string BacklogText() const;
    // Sends what is left within `boundMs`, then stops forwarding.
    void Finish(int boundMs = FINISH_MS);

private:
    std::unique_ptr<CFleetForwarder> m_forwarder;
};
