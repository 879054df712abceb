/*
 * Creates uniquely named directories, lists their entries and removes them on destruction.
 */
#include "support/TempDir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

std::string MakeTempDir(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string pattern =
        ((ec ? std::filesystem::path("/tmp") : base) / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's in place, so `pattern` then holds the real
    // path.
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

TempDir::TempDir(const std::string& prefix) : m_path(MakeTempDir(prefix)) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors go to `ec`, so a failed removal does not throw out of the destructor.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(m_path, ec)) {
        names.push_back(e.path().filename().string());
    }
    // Directory iteration has no set order; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}
