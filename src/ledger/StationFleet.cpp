#include "ledger/StationFleet.h"

#include "ledger/FleetForwarder.h"
#include "ledger/PostgresFleet.h"
#include "ledger/RunIdentity.h"

std::string CStationFleet::UrlError(const std::string& url) {
    if (IsFleetUrl(url)) return {};
    return "--fleet wants a PostgreSQL URL (postgresql://[user@]host[:port]/database[?options])";
}

std::string CStationFleet::StationIdError(const std::string& id) {
    if (IsStationId(id)) return {};
    return "--station-id wants 1 to " + std::to_string(MAX_STATION_ID) +
           " printable characters without a blank or '/'";
}

CStationFleet::CStationFleet() = default;

CStationFleet::~CStationFleet() = default;

void CStationFleet::Start(const std::string& url, const std::string& ledgerPath) {
    if (m_forwarder) return;
    m_forwarder =
        std::make_unique<CFleetForwarder>(std::make_unique<CPostgresFleet>(url), ledgerPath);
    m_forwarder->Start();
}

void CStationFleet::Poke() {
    if (m_forwarder) m_forwarder->Poke();
}

std::vector<std::string> CStationFleet::TakeNews() {
    return m_forwarder ? m_forwarder->TakeNews() : std::vector<std::string>();
}

std::uint64_t CStationFleet::Unsent() const { return m_forwarder ? m_forwarder->Unsent() : 0; }

std::string CStationFleet::BacklogText() const {
    return "fleet: " + std::to_string(Unsent()) + " unsent";
}

void CStationFleet::Finish(int boundMs) {
    if (m_forwarder) m_forwarder->Finish(boundMs);
}
