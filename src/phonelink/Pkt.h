#pragma once
// Frames for the modem's download agent: byte-stuffed frames opened and closed
// by 0x7E with the CRC-16/X-25 frame check sequence, plus a raw mode for image
// data, and the builders of the four commands the download phase sends.
#include <cstddef>

#include "platform/Types.h"

// Special bytes of the framing.
inline constexpr BYTE MSM_FLAG = 0x7E;       // opens and closes a frame
inline constexpr BYTE MSM_ESCAPE = 0x7D;     // next byte is the data byte XOR 0x20
inline constexpr BYTE MSM_ALT_START = 0x7F;  // a reply may open with it instead of the flag
inline constexpr BYTE MSM_ESCAPE_XOR = 0x20;

// Frame types of EncodeFrame.
inline constexpr int FRAME_FULL = 0;       // escaped payload, FCS, flags
inline constexpr int FRAME_FULL_DIAG = 1;  // encoded exactly as FRAME_FULL
inline constexpr int FRAME_NOESC = 2;      // payload unchanged, FCS bytes still escaped
inline constexpr int FRAME_RAW = 3;        // the payload behind its 7-byte header, unchanged

// Commands of the download agent.
inline constexpr BYTE MSM_CMD_JUMP = 0xA0;
inline constexpr BYTE MSM_CMD_EFS_CLEAR = 0xE0;
inline constexpr BYTE MSM_CMD_ERASE = 0xEF;
inline constexpr BYTE MSM_CMD_WRITE = 0xDD;

// Reply codes.
inline constexpr BYTE ACK = 0x02;
// Also what the exchanges return when a frame could not be written.
inline constexpr BYTE NAK_BAD_CRC = 0xA1;

inline constexpr unsigned MSM_WRITE_HEADER = 7;    // command byte, 32-bit address, 16-bit count
inline constexpr unsigned MSM_WRITE_DATA = 1024;   // data bytes of one write command
inline constexpr unsigned MSM_EFS_CLEAR_LEN = 13;  // E0 and twelve zero bytes
inline constexpr unsigned MSM_ERASE_LEN = 13;      // EF, 0, length, start address
// Buffer the download phase builds every frame in (covers 2*n+7 for any command).
inline constexpr std::size_t MSM_FRAME_BUF_SIZE = 5120;

// Largest frame EncodeFrame writes for `len` payload bytes of `type`.
constexpr std::size_t MaxFrameLength(unsigned len, int type) {
    return type == FRAME_RAW ? (len > MSM_WRITE_HEADER ? len - MSM_WRITE_HEADER : 0)
                             : 2 * static_cast<std::size_t>(len) + 7;
}

// CRC-16/X-25 (the HDLC FCS-16): reflected polynomial 0x8408, initial 0xFFFF,
// result XOR 0xFFFF; table-driven, one byte at a time.
WORD Fcs16(const BYTE* data, std::size_t len);

class CMsmPacket {
public:
    virtual ~CMsmPacket() = default;

    // Writes the frame of the `len` payload bytes at `src` into `dst` and returns
    // its length. `len` is a 16-bit count; `dst` holds MaxFrameLength(len, type)
    // bytes and does not overlap `src`.
    static int EncodeFrame(BYTE* dst, const BYTE* src, unsigned len, int type);
    static BOOL IsEscapeByte(BYTE b);

    // Builders: each writes its frame into `dst` (MSM_FRAME_BUF_SIZE bytes do for
    // all) and returns the frame length.
    static int MakeJump(BYTE* dst);
    static int MakeEfsClear(BYTE* dst);
    static int MakeErase(BYTE* dst, DWORD start, DWORD length);
    // The write command travels raw: on the wire it is exactly its 1024 data
    // bytes. `count` bytes of `data` are used (at most 1024); the rest is zero.
    static int MakeWrite(BYTE* dst, DWORD address, WORD count, const BYTE* data);
};
