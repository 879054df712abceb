#pragma once
// COM port names and numbers. A port is named "COM<n>:" (1 to 9) or "\\.\COM<n>"
// (10 and above); the number names one tty node on the device bus.
#include <map>
#include <mutex>
#include <string>

// The COM number a device name names: "COM5:" and "\\.\COM12" give 5 and 12.
// A name that is not of this form, or port 0, gives 0.
int ParseComName(const std::string& name);

// The device name for port n, as the port opener forms it.
std::string FormatComName(int comNumber);

// COM numbers given to tty nodes: the lowest number from 1 that no node has
// yet, kept for that node for the life of the table. Thread-safe.
class ComNumberTable {
public:
    // The node's number, assigning a new one on its first call.
    int NumberFor(const std::string& node);
    // The node's number, or 0 when it has none.
    int Find(const std::string& node) const;
    // The node holding number n, or "".
    std::string NodeOf(int comNumber) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_numbers;
};
