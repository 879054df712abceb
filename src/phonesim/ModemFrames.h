#pragma once
// The modem download agent's view of the framing: it takes a frame apart
// (flags, escapes, FCS) and builds its replies.
#include <cstddef>
#include <string>
#include <vector>

#include "phonesim/PhoneSimConfig.h"
#include "platform/Types.h"

namespace modem {
inline constexpr BYTE FLAG = 0x7E;
inline constexpr BYTE ESCAPE = 0x7D;
inline constexpr BYTE ALT_START = 0x7F;
inline constexpr BYTE ESCAPE_XOR = 0x20;
inline constexpr BYTE PAD = 0x00;
inline constexpr std::size_t PAD_EVERY = 64;  // a frame this long (or a multiple) is padded
inline constexpr BYTE CMD_JUMP = 0xA0;
inline constexpr BYTE CMD_EFS_CLEAR = 0xE0;
inline constexpr BYTE CMD_ERASE = 0xEF;
inline constexpr BYTE ACK = 0x02;
inline constexpr BYTE NAK_BAD_FCS = 0xA1;
inline constexpr std::size_t BLOCK = 1024;
inline constexpr std::size_t COMMAND_LEN = 13;  // EFS clear and erase payloads
}  // namespace modem

struct DecodedFrame {
    std::vector<BYTE> payload;  // without the FCS
    bool fcsOk = false;
    std::vector<std::string> problems;  // bytes left unescaped, needless escapes, too short
};

// Takes apart the bytes between the opening and closing flags (both excluded).
DecodedFrame DecodeFrame(const BYTE* body, std::size_t len);

// The reply bytes for a code in the given form ("OK" stands only for ACK; a
// NAK in that form is framed).
std::vector<BYTE> BuildReply(ReplyForm form, BYTE code);
