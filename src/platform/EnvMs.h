#pragma once
// Bounds that an environment variable may change.
#include <cstdint>

// The whole number of milliseconds in environment variable `name` (at most what a
// poll can wait), else `fallback`.
std::uint32_t MsFromEnvironment(const char* name, std::uint32_t fallback);
