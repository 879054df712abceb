/*
 * Builds the byte frames sent to the modem's download agent. Each Make function fills a zeroed
 * payload on its own stack and hands it to EncodeFrame, which copies or escapes it into the
 * caller's buffer and runs the check sequence over it in the same pass. No state is kept between
 * calls; the one shared table is computed at compile time.
 */
#include "phonelink/Pkt.h"

#include <array>
#include <cstring>

namespace {

constexpr WORD kFcsInit = 0xFFFF;
constexpr WORD kFcsXorOut = 0xFFFF;
constexpr WORD kFcsPolyReflected = 0x8408;
// A frame whose length up to its closing flag is a multiple of this gets a 0x00 pad.
constexpr int kPadEvery = 64;

// Entry i is what eight shift steps make of byte i, so FcsStep can replace eight bit steps with
// one lookup. The assertion on entry 1 catches a changed polynomial or shift direction at compile
// time.
constexpr std::array<WORD, 256> MakeFcsTable() {
    std::array<WORD, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        WORD v = static_cast<WORD>(i);
        for (int bit = 0; bit < 8; ++bit) {
            v = (v & 1) ? static_cast<WORD>((v >> 1) ^ kFcsPolyReflected)
                        : static_cast<WORD>(v >> 1);
        }
        table[i] = v;
    }
    return table;
}

constexpr std::array<WORD, 256> kFcsTable = MakeFcsTable();
static_assert(kFcsTable[1] == 0x1189);

inline WORD FcsStep(WORD fcs, BYTE b) {
    return static_cast<WORD>((fcs >> 8) ^ kFcsTable[(fcs ^ b) & 0xFF]);
}

void PutLe32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

// Writes `b`, escaped when it is a special byte; returns the new output index.
int PutEscaped(BYTE* dst, int out, BYTE b) {
    if (CMsmPacket::IsEscapeByte(b)) {
        dst[out++] = MSM_ESCAPE;
        dst[out++] = static_cast<BYTE>(b ^ MSM_ESCAPE_XOR);
    } else {
        dst[out++] = b;
    }
    return out;
}

}  // namespace

WORD Fcs16(const BYTE* data, std::size_t len) {
    WORD fcs = kFcsInit;
    for (std::size_t i = 0; i < len; ++i) fcs = FcsStep(fcs, data[i]);
    return static_cast<WORD>(fcs ^ kFcsXorOut);
}

BOOL CMsmPacket::IsEscapeByte(BYTE b) {
    return (b == MSM_ESCAPE || b == MSM_FLAG || b == MSM_ALT_START) ? TRUE : FALSE;
}

int CMsmPacket::EncodeFrame(BYTE* dst, const BYTE* src, unsigned len, int type) {
    // A length of 0x10000 wraps to 0 and yields a frame without payload.
    len &= 0xFFFF;
    WORD fcs = kFcsInit;
    int out = 0;
    unsigned start = 0;
    if (type == FRAME_RAW) {
        start = MSM_WRITE_HEADER;
    } else {
        dst[out++] = MSM_FLAG;
    }
    const bool escape = type == FRAME_FULL || type == FRAME_FULL_DIAG;
    for (unsigned j = start; j < len; ++j) {
        const BYTE b = src[j];
        if (escape) {
            out = PutEscaped(dst, out, b);
        } else {
            dst[out++] = b;
        }
        // The sum takes the byte before escaping, so a receiver has to undo the escapes before it
        // checks.
        fcs = FcsStep(fcs, b);
    }
    if (type == FRAME_RAW) return out;

    fcs ^= kFcsXorOut;
    // Low byte first, and escaped for FRAME_NOESC too: a check byte of 0x7E would otherwise read
    // as the closing flag.
    out = PutEscaped(dst, out, static_cast<BYTE>(fcs & 0xFF));
    out = PutEscaped(dst, out, static_cast<BYTE>(fcs >> 8));
    dst[out++] = MSM_FLAG;
    // The pad follows the flag: 64 bytes become 65.
    if (out % kPadEvery == 0) dst[out++] = 0x00;
    return out;
}

int CMsmPacket::MakeJump(BYTE* dst) {
    const BYTE payload[1] = {MSM_CMD_JUMP};
    return EncodeFrame(dst, payload, sizeof payload, FRAME_FULL);
}

int CMsmPacket::MakeEfsClear(BYTE* dst) {
    // The agent reads nothing defined from the twelve bytes behind the command: zeros.
    BYTE payload[MSM_EFS_CLEAR_LEN] = {};
    payload[0] = MSM_CMD_EFS_CLEAR;
    return EncodeFrame(dst, payload, sizeof payload, FRAME_FULL);
}

int CMsmPacket::MakeErase(BYTE* dst, DWORD start, DWORD length) {
    BYTE payload[MSM_ERASE_LEN] = {};
    payload[0] = MSM_CMD_ERASE;
    PutLe32(payload + 1, 0);
    // On the wire the length precedes the start address, the reverse of the parameter order.
    PutLe32(payload + 5, length);
    PutLe32(payload + 9, start);
    return EncodeFrame(dst, payload, sizeof payload, FRAME_FULL);
}

int CMsmPacket::MakeWrite(BYTE* dst, DWORD address, WORD count, const BYTE* data) {
    BYTE payload[MSM_WRITE_HEADER + MSM_WRITE_DATA] = {};
    payload[0] = MSM_CMD_WRITE;
    PutLe32(payload + 1, address);
    payload[5] = static_cast<BYTE>(count);
    payload[6] = static_cast<BYTE>(count >> 8);
    const unsigned used = count < MSM_WRITE_DATA ? count : MSM_WRITE_DATA;
    // With a count of 0, `data` is not touched.
    if (used > 0) std::memcpy(payload + MSM_WRITE_HEADER, data, used);
    return EncodeFrame(dst, payload, sizeof payload, FRAME_RAW);
}
