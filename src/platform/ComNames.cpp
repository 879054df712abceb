/*
 * Converts between COM device names and numbers and keeps the table that ties tty nodes to
 * numbers. Zero stands for "no port" in both parsing and lookup, so the table hands out numbers
 * from 1.
 */
#include "platform/ComNames.h"

#include <cctype>
#include <cstdio>

namespace {

// Only the text is upper-cased, so the prefix must be given in capitals.
bool StartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (at + i >= text.size()) return false;
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    }
    return true;
}

// Largest port number accepted; keeps the parse free of overflow.
constexpr int kMaxComNumber = 99999;

}  // namespace

int ParseComName(const std::string& name) {
    std::size_t at = 0;
    if (name.compare(0, 4, "\\\\.\\") == 0) at = 4;
    if (!StartsWithNoCase(name, at, "COM")) return 0;
    at += 3;
    int number = 0;
    const std::size_t digitsAt = at;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) != 0) {
        number = number * 10 + (name[at] - '0');
        // Tested after each digit: the largest value reached is 99999 * 10 + 9 = 999999, which
        // fits an int.
        if (number > kMaxComNumber) return 0;
        ++at;
    }
    if (at == digitsAt) return 0;
    // The colon is optional in both forms, but nothing may follow it: "com7" and "COM7:" give 7,
    // "COM7:x" gives 0.
    if (at < name.size() && name[at] == ':') ++at;
    if (at != name.size()) return 0;
    return number;
}

std::string FormatComName(int comNumber) {
    char name[32];
    std::snprintf(name, sizeof name, comNumber <= 9 ? "COM%d:" : "\\\\.\\COM%d", comNumber);
    return name;
}

int ComNumberTable::NumberFor(const std::string& node) {
    // One lock covers both the search and the insertion, so two threads cannot give the same
    // number to different nodes. With 1 and 2 taken, a new node gets 3.
    std::lock_guard lock(m_mutex);
    if (auto it = m_numbers.find(node); it != m_numbers.end()) return it->second;
    int number = 1;
    for (;;) {
        bool used = false;
        for (const auto& [path, n] : m_numbers) {
            if (n == number) {
                used = true;
                break;
            }
        }
        if (!used) break;
        ++number;
    }
    m_numbers.emplace(node, number);
    return number;
}

int ComNumberTable::Find(const std::string& node) const {
    std::lock_guard lock(m_mutex);
    auto it = m_numbers.find(node);
    return it == m_numbers.end() ? 0 : it->second;
}

std::string ComNumberTable::NodeOf(int comNumber) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [path, n] : m_numbers) {
        if (n == comNumber) return path;
    }
    return {};
}
