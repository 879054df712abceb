#include "phonelink/MsmReplyReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "phonelink/Pkt.h"

namespace {

using Bytes = std::vector<BYTE>;

// The codes of the replies a stream holds, byte by byte; a reply still waiting
// for its second byte at the end is closed as it stands.
Bytes Codes(const Bytes& stream, bool closeLone = true) {
    CMsmReplyReader reader;
    std::array<BYTE, 2> codes{};
    Bytes out;
    for (BYTE b : stream) {
        const std::size_t n = reader.Take(b, codes);
        out.insert(out.end(), codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (closeLone && reader.AwaitsSecondByte()) out.push_back(reader.CloseLoneByte());
    return out;
}

TEST(MsmReplyReader, SplitsAStreamIntoReplies) {
    struct Case {
        const char* what;
        Bytes stream;
        Bytes codes;
    };
    const Case cases[] = {
        {"framed", {0x7E, 0x02, 0x6A, 0xD3, 0x7E}, {ACK}},
        {"framed, two in a row", {0x7E, 0x02, 0x7E, 0x7E, 0x03, 0x7E}, {ACK, 0x03}},
        {"frames sharing a flag", {0x7E, 0x02, 0x6A, 0xD3, 0x7E, 0x02, 0x6A, 0xD3, 0x7E},
         {ACK, ACK}},
        {"alternative start byte", {0x7F, 0x02, 0x00, 0x7E, 0x7F, 0x03, 0x7E}, {ACK, 0x03}},
        {"bare codes", {0x02, 0x02, 0x03}, {ACK, ACK, 0x03}},
        {"bare code with the rest of its frame", {0x02, 0x6A, 0xD3, 0x7E, 0x03}, {ACK, 0x03}},
        {"bare code, a rest that is not its frame's", {0x02, 0x6A, 0x05}, {ACK, 0x05}},
        {"OK, line ends and a framed ACK in one burst", {'O', 'K', '\r', '\n', 0x7E, 0x02, 0x6A, 0xD3, 0x7E},
         {ACK}},
        {"OK then a framed refusal is two replies", {'O', 'K', 0x7E, 0x05, 0x7E}, {ACK, 0x05}},
        {"OK then OK is two replies", {'O', 'K', 'O', 'K'}, {ACK, ACK}},
        {"framed OK is its code 0x4F", {0x7E, 'O', 'K', 0x7E}, {0x4F}},
        {"O then a code", {'O', 0x03}, {0x4F, 0x03}},
        {"O then a start byte", {'O', 0x7E, 0x02, 0x7E}, {0x4F, ACK}},
        {"lone flag closed", {0x7E}, {0x00}},
        {"lone O closed", {'O'}, {0x4F}},
        {"flag and nothing more, then a frame", {0x7E, 0x7E, 0x02, 0x7E}, {ACK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Codes(c.stream), c.codes);
    }
}

// A reply longer than the most one may hold ends there: what follows begins
// the next, so that a babbling modem cannot hide replies in one.
TEST(MsmReplyReader, AReplyEndsAtItsMost) {
    Bytes stream = {0x7E, ACK};
    stream.resize(MSM_REPLY_MAX, 0x11);
    stream.push_back(0x03);
    EXPECT_EQ(Codes(stream), (Bytes{ACK, 0x03}));
}

// An "OK" reply ends with its burst: what comes once the link had nothing
// queued begins the next reply.
TEST(MsmReplyReader, AnOkReplyEndsWithItsBurst) {
    CMsmReplyReader reader;
    std::array<BYTE, 2> codes{};
    Bytes got;
    for (const Bytes& burst : {Bytes{'O', 'K'}, Bytes{0x7E, 0x02, 0x7E}}) {
        for (BYTE b : burst) {
            const std::size_t n = reader.Take(b, codes);
            got.insert(got.end(), codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n));
        }
        reader.BurstEnded();
    }
    EXPECT_EQ(got, (Bytes{ACK, ACK}));
}

TEST(MsmReplyReader, AwaitsTheSecondByteOnlyOfAnOpenedReply) {
    CMsmReplyReader reader;
    std::array<BYTE, 2> codes{};
    EXPECT_EQ(reader.Take(0x7F, codes), 0u);
    EXPECT_TRUE(reader.AwaitsSecondByte());
    EXPECT_EQ(reader.Take(0x02, codes), 1u);
    EXPECT_FALSE(reader.AwaitsSecondByte());
    EXPECT_EQ(reader.Take('O', codes), 0u);  // the frame's tail, not a reply
    EXPECT_FALSE(reader.AwaitsSecondByte());
}

}  // namespace
