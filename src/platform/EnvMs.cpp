#include "platform/EnvMs.h"

#include <cstdlib>

std::uint32_t MsFromEnvironment(const char* name, std::uint32_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(value, &end, 10);
    // Also keeps the bound within what a poll timeout can express.
    if (*end != '\0' || *value == '-' || ms > 0x7FFFFFFFUL) return fallback;
    return static_cast<std::uint32_t>(ms);
}
