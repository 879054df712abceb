#pragma once
// Port names of device-change records ("COM12").
#include <climits>
#include <string>

// The name begins with "COM" (letter case counts).
inline bool IsComName(const std::string& name) { return name.rfind("COM", 0) == 0; }

// The port number: leading 'C', 'O' and 'M' letters stripped, then the decimal
// number at the start of the rest (0 when it does not start with a digit; a
// number too large for an int stops at INT_MAX).
inline int ComNumberOf(const std::string& name) {
    std::size_t i = name.find_first_not_of("COM");
    long long n = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        n = n * 10 + (name[i] - '0');
        if (n > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(n);
}
