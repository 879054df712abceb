/*
 * Answers look-ups from two maps the test fills, under one mutex so that tests and look-ups may
 * run on different threads.
 */
#include "support/FakeBus.h"

void FakeBus::MapInterface(int index, const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_interfaces[index] = path;
}

void FakeBus::MapPort(int com, const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_ports[com] = path;
}

void FakeBus::HidePort(int lookups) {
    std::lock_guard lock(m_mutex);
    m_hidden = lookups;
}

std::vector<std::string> FakeBus::InterfacePaths(const std::string& classGuid) {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> paths;
    if (classGuid != GUID_PDA_DOWNLOAD) return paths;
    // Paths come in ascending index order without gaps: indexes 0 and 2 give positions 0 and 1.
    for (const auto& [index, path] : m_interfaces) paths.push_back(path);
    return paths;
}

std::string FakeBus::PortPath(int com) {
    std::lock_guard lock(m_mutex);
    // After HidePort(2), two look-ups of any port return empty and the third consults the map.
    if (m_hidden > 0) {
        --m_hidden;
        return {};
    }
    const auto it = m_ports.find(com);
    return it == m_ports.end() ? std::string() : it->second;
}
