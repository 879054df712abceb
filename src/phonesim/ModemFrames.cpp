/*
 * Turns modem frames into payloads and codes into reply frames, both with the same byte stuffing
 * and a 16-bit check value over the unescaped payload. Decoding notes irregular bytes in the
 * result instead of rejecting the frame, so a caller has to look at the problems as well as at
 * fcsOk.
 */
#include "phonesim/ModemFrames.h"

#include "phonesim/SimChecksums.h"

using namespace modem;

namespace {

bool IsSpecial(BYTE b) { return b == FLAG || b == ESCAPE || b == ALT_START; }

void PutEscaped(std::vector<BYTE>& out, BYTE b) {
    if (IsSpecial(b)) {
        out.push_back(ESCAPE);
        out.push_back(static_cast<BYTE>(b ^ ESCAPE_XOR));
    } else {
        out.push_back(b);
    }
}

}  // namespace

DecodedFrame DecodeFrame(const BYTE* body, std::size_t len) {
    DecodedFrame frame;
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < len; ++i) {
        BYTE b = body[i];
        if (b == ESCAPE) {
            if (i + 1 >= len) {
                frame.problems.push_back("escape byte at the end of the frame");
                break;
            }
            // 7D 5E gives 7E, as 5E ^ 20 = 7E; the index moves on so the second byte is not read
            // again as data.
            b = static_cast<BYTE>(body[++i] ^ ESCAPE_XOR);
            if (!IsSpecial(b)) {
                frame.problems.push_back("needless escape of byte " + std::to_string(b));
            }
        } else if (b == ALT_START) {
            frame.problems.push_back("byte 0x7F not escaped");
        }
        bytes.push_back(b);
    }
    if (bytes.size() < 2) {
        frame.problems.push_back("frame shorter than its FCS");
        return frame;
    }
    const std::size_t n = bytes.size() - 2;
    // The FCS comes low byte first: 34 12 at the end of a frame reads as 0x1234.
    const WORD fcs = static_cast<WORD>(bytes[n] | bytes[n + 1] << 8);
    frame.payload.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    frame.fcsOk = SimFcs16(frame.payload.data(), n) == fcs;
    return frame;
}

std::vector<BYTE> BuildReply(ReplyForm form, BYTE code) {
    if (form == ReplyForm::Plain) return {code};
    if (form == ReplyForm::Ok && code == ACK) return {'O', 'K'};
    std::vector<BYTE> out;
    out.push_back(form == ReplyForm::AltStart ? ALT_START : FLAG);
    PutEscaped(out, code);
    const WORD fcs = SimFcs16(&code, 1);
    // The FCS bytes can equal a flag or an escape themselves, so they are stuffed like the code.
    PutEscaped(out, static_cast<BYTE>(fcs & 0xFF));
    PutEscaped(out, static_cast<BYTE>(fcs >> 8));
    out.push_back(FLAG);
    return out;
}
