#include "ledger/RunIdentity.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

const std::string kNone;

}  // namespace

std::string NewRunId() {
    std::uint8_t b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

bool IsStationId(const std::string& id) {
    if (id.empty() || id.size() > MAX_STATION_ID) return false;
    for (const char c : id) {
        if (c <= ' ' || c > '~' || c == '/') return false;
    }
    return true;
}

std::string DefaultStationId() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "station";
    std::string id(name);
    if (id.size() > MAX_STATION_ID) id.resize(MAX_STATION_ID);
    return IsStationId(id) ? id : "station";
}

CRunIdentity::CRunIdentity(std::string stationId) : m_stationId(std::move(stationId)) {}

const std::string& CRunIdentity::Assign(int number) {
    if (number <= 0) return kNone;
    auto [it, made] = m_runIds.try_emplace(number);
    if (made) it->second = NewRunId();
    return it->second;
}

const std::string& CRunIdentity::Of(int number) const {
    const auto it = m_runIds.find(number);
    return it == m_runIds.end() ? kNone : it->second;
}
