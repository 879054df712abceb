#pragma once
// Checksums the phone computes on its own: the frame check sequence of the modem
// frames (CRC-16/X-25, bit by bit) and a CRC-32 digest of received images.
#include <cstddef>
#include <cstdint>

#include "platform/Types.h"

// CRC-16/X-25 over `len` bytes: reflected 0x1021, initial 0xFFFF, final XOR 0xFFFF.
WORD SimFcs16(const BYTE* data, std::size_t len);

// CRC-32 (IEEE, reflected 0x04C11DB7); pass the previous result to continue.
std::uint32_t SimCrc32(const BYTE* data, std::size_t len, std::uint32_t previous = 0);
