#pragma once
// The boot loader's USB download protocol: packet layouts, command and status
// codes. All words are 32-bit little-endian; packets have exact sizes.
#include <cstddef>

#include "platform/Types.h"

// Host to device: commands and EBOOT data are built in one zeroed 1012-byte buffer.
inline constexpr std::size_t PDA_PACKET_SIZE = 1012;
inline constexpr std::size_t PDA_CMD_SIZE = 12;  // a command is written as its first 12 bytes
inline constexpr std::size_t PDA_EBOOT_END_SIZE = 100;  // PDA_CMD_EBOOT_END is written as 100 bytes
inline constexpr std::size_t PDA_EBOOT_PIECE = 1000;    // EBOOT bytes per data packet
inline constexpr std::size_t PDA_EBOOT_DATA_OFFSET = 12;

// Device to host.
inline constexpr std::size_t PDA_STATUS_SIZE = 12;  // only the first byte is interpreted
inline constexpr std::size_t OS_REQUEST_SIZE = 16;
inline constexpr std::size_t OS_ACK_SIZE = 4;

// Host to device, OS image data.
inline constexpr std::size_t OS_PACKET_SIZE = 1024;
inline constexpr std::size_t OS_DATA_OFFSET = 16;
inline constexpr std::size_t OS_PIECE = 1008;  // OS bytes per data packet
inline constexpr BYTE OS_DATA_TAG = 1;
inline constexpr DWORD OS_REQ_DATA = 1;

// Command codes (dwCmd).
inline constexpr DWORD PDA_CMD_EBOOT_BEGIN = 12;
inline constexpr DWORD PDA_CMD_OS_BEGIN = 13;
inline constexpr DWORD PDA_CMD_PHONE_MODE = 14;
inline constexpr DWORD PDA_CMD_HELLO = 16;
inline constexpr DWORD PDA_CMD_EBOOT_END = 17;
inline constexpr DWORD PDA_CMD_COMPLETE = 20;
inline constexpr DWORD PDA_CMD_NEXT_IMAGE = 25;
inline constexpr DWORD PDA_CMD_POLL = 26;
inline constexpr DWORD PDA_CMD_SYNC = 27;
inline constexpr DWORD PDA_CMD_EBOOT_DATA = 50;

// Status codes (byCode, the first status byte).
inline constexpr BYTE PDA_ST_HELLO = 10;
inline constexpr BYTE PDA_ST_READY = 15;
inline constexpr BYTE PDA_ST_OS_DONE = 18;

// Pace of the polls while waiting for a final status, and of the retry after a partial request.
inline constexpr DWORD PDA_POLL_INTERVAL_MS = 20;

// Little-endian words in packets.
inline void PutDword(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}
inline DWORD GetDword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

// PDA_PACKET header: dwCmd, dwArg1, dwArg2 at offsets 0, 4, 8.
inline void PutPdaHeader(BYTE* packet, DWORD dwCmd, DWORD dwArg1, DWORD dwArg2) {
    PutDword(packet, dwCmd);
    PutDword(packet + 4, dwArg1);
    PutDword(packet + 8, dwArg2);
}
