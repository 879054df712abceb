#pragma once
// Plain types shared by every layer: the result convention of device and link
// operations (BOOL: 1 success, 0 failure) and fixed-width words of the formats.
#include <cstdint>

using BOOL = int;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
