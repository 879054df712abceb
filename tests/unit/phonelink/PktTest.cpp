/*
 * Encodes payloads into modem frames and compares them with literal bytes or takes them apart
 * again. In types 0 to 2 a frame is a 0x7E flag, the payload, a 16-bit FCS with its low byte first
 * and a closing flag, with a zero byte added when that length is a multiple of 64. Encode supplies
 * the buffer, CheckFrame undoes the framing and BoostX25 computes the FCS independently of the
 * code under test. The last tests put the command builders through the same checks.
 */
#include "phonelink/Pkt.h"

#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes Encode(const Bytes& payload, int type) {
    // The 16 spare bytes keep a slightly overlong frame inside the vector, where the length check
    // below can report it.
    Bytes out(MaxFrameLength(static_cast<unsigned>(payload.size()), type) + 16, 0xCC);
    const int n = CMsmPacket::EncodeFrame(out.data(), payload.data(),
                                          static_cast<unsigned>(payload.size()), type);
    EXPECT_LE(static_cast<std::size_t>(n),
              MaxFrameLength(static_cast<unsigned>(payload.size()), type));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Bytes Repeat(std::size_t n, BYTE b) { return Bytes(n, b); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The parameters are polynomial 0x1021, start value and final XOR 0xFFFF, and reflected input and
// output. They have to agree with Fcs16, or the random test fails on its first comparison.
WORD BoostX25(const Bytes& data) {
    boost::crc_optimal<16, 0x1021, 0xFFFF, 0xFFFF, true, true> crc;
    crc.process_bytes(data.data(), data.size());
    return static_cast<WORD>(crc.checksum());
}

TEST(PktFrame, WorkedFrames) {
    struct Case {
        int type;
        Bytes payload;
        Bytes frame;
    };
    // An escape is 0x7D followed by the byte XOR 0x20, so 0x7E becomes 7D 5E. Type 2 leaves the
    // payload as it is. Sixty bytes of 0x41 make 1 + 60 + 2 + 1 = 64, hence the zero at the end of
    // that frame, and type 3 gives nothing for up to seven bytes.
    const std::vector<Case> cases = {
        {0, {}, {0x7E, 0x00, 0x00, 0x7E}},
        {0, {0xA0}, {0x7E, 0xA0, 0x72, 0x55, 0x7E}},
        {0, {0x7E}, {0x7E, 0x7D, 0x5E, 0x81, 0x6A, 0x7E}},
        {0, {0x7D, 0x7F}, {0x7E, 0x7D, 0x5D, 0x7D, 0x5F, 0x8B, 0xC4, 0x7E}},
        {2, {0x7D, 0x7F}, {0x7E, 0x7D, 0x7F, 0x8B, 0xC4, 0x7E}},
        {0, {0xD2, 0xFF}, {0x7E, 0xD2, 0xFF, 0xB4, 0x6C, 0x7E}},
        {1, {0x29, 0x01, 0x00}, {0x7E, 0x29, 0x01, 0x00, 0x31, 0x40, 0x7E}},
        {0, Repeat(60, 0x41), Join({{0x7E}, Repeat(60, 0x41), {0x0C, 0xCC, 0x7E, 0x00}})},
        {0,
         {0xEF, 0, 0, 0, 0, 0x00, 0x10, 0, 0, 0x00, 0x00, 0x38, 0x00},
         {0x7E, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00, 0x38,
          0x27, 0x7E}},
        // FCS 0x7D52: its high byte is escaped in type 2 as well.
        {2, {0x7E, 0x98}, {0x7E, 0x7E, 0x98, 0x52, 0x7D, 0x5D, 0x7E}},
        {0, {0x7E, 0x98}, {0x7E, 0x7D, 0x5E, 0x98, 0x52, 0x7D, 0x5D, 0x7E}},
        {3, Repeat(7, 0x55), {}},
        {3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << ", " << c.payload.size() << " bytes");
        EXPECT_EQ(Encode(c.payload, c.type), c.frame);
    }
}

TEST(PktFrame, CheckValueAndEscapeBytes) {
    const Bytes text = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0x906E is the well-known check value of CRC-16/X-25 for these nine digits.
    EXPECT_EQ(Fcs16(text.data(), text.size()), 0x906E);
    for (int b = 0; b < 256; ++b) {
        const bool special = b == 0x7D || b == 0x7E || b == 0x7F;
        EXPECT_EQ(CMsmPacket::IsEscapeByte(static_cast<BYTE>(b)), special ? TRUE : FALSE) << b;
    }
}

// Takes a frame of types 0-2 apart again: checks flags, pad and FCS, and that
// only special bytes were escaped (types 0 and 1) or none in the payload (type 2).
void CheckFrame(const Bytes& frame, const Bytes& payload, int type) {
    ASSERT_GE(frame.size(), 4u);
    // An unpadded frame ends in 0x7E, so the last byte tells a 64-byte frame with its pad from a
    // frame that is 65 bytes long by itself.
    const bool padded = frame.size() % 64 == 1 && frame.back() == 0x00;
    const std::size_t end = padded ? frame.size() - 1 : frame.size();
    // One comparison catches both errors, a missing pad and a needless one.
    ASSERT_EQ(padded, end % 64 == 0) << "pad wrong for a frame of " << end << " bytes";
    ASSERT_EQ(frame.front(), 0x7E);
    ASSERT_EQ(frame[end - 1], 0x7E);
    Bytes body;
    std::size_t i = 1;
    // Returns one decoded byte and moves i by one, or by two for an escape. at() throws on a frame
    // that is cut short instead of reading past its end.
    auto take = [&]() -> BYTE {
        BYTE b = frame.at(i++);
        if (b == 0x7D) {
            const BYTE e = static_cast<BYTE>(frame.at(i++) ^ 0x20);
            EXPECT_TRUE(CMsmPacket::IsEscapeByte(e)) << "needless escape at " << i;
            return e;
        }
        EXPECT_FALSE(CMsmPacket::IsEscapeByte(b)) << "unescaped special byte at " << i;
        return b;
    };
    for (std::size_t k = 0; k < payload.size(); ++k) {
        // Type 2 payload bytes are read raw, since a 0x7D among them is data. The FCS behind them
        // still goes through take().
        body.push_back(type == FRAME_NOESC ? frame.at(i++) : take());
    }
    const BYTE lo = take();
    const BYTE hi = take();
    // After the FCS the position must be exactly on the closing flag.
    ASSERT_EQ(i, end - 1) << "bytes between the FCS and the closing flag";
    EXPECT_EQ(body, payload);
    EXPECT_EQ(static_cast<WORD>(lo | (hi << 8)), BoostX25(payload));
}

TEST(PktFrame, RandomPayloadsMatchAReferenceCrcAndDecodeBack) {
    // The fixed seed gives the same payloads on each run, so a failing round can be repeated.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 299, so empty payloads can occur too.
        const std::size_t len = rng() % 300;
        Bytes payload(len);
        // Bias towards the special bytes so escapes of payload and FCS both occur.
        for (BYTE& b : payload) b = static_cast<BYTE>(rng() % 4 == 0 ? 0x7D + rng() % 3 : rng());
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << len << " bytes");
        ASSERT_EQ(Fcs16(payload.data(), payload.size()), BoostX25(payload));
        const Bytes full = Encode(payload, FRAME_FULL);
        // Both types must give identical bytes, which is why just one of them is taken apart.
        EXPECT_EQ(Encode(payload, FRAME_FULL_DIAG), full);
        CheckFrame(full, payload, FRAME_FULL);
        CheckFrame(Encode(payload, FRAME_NOESC), payload, FRAME_NOESC);
    }
}

TEST(PktFrame, PadFollowsExactlyTheFramesOfWholeMultiplesOf64) {
    // n bytes of 0x41 give an n+4 byte frame up to the closing flag (no FCS byte
    // of these lengths needs an escape; CheckFrame would flag one).
    for (std::size_t n : {59u, 60u, 61u, 124u}) {
        const Bytes payload = Repeat(n, 0x41);
        const Bytes frame = Encode(payload, FRAME_FULL);
        CheckFrame(frame, payload, FRAME_FULL);
        // 60 + 4 = 64 and 124 + 4 = 128 get the pad; 59 and 61 give 63 and 65 bytes and do not.
        const bool padded = (n + 4) % 64 == 0;
        EXPECT_EQ(frame.size(), n + 4 + (padded ? 1 : 0)) << n;
    }
}

TEST(PktFrame, RawFrameIsThePayloadBehindItsHeader) {
    // Seven header bytes and 1024 data bytes; the header is dropped from the raw frame.
    Bytes payload(1031);
    // The values run from 0x7C to 0x80 and so include all three special bytes, which must come
    // through unescaped.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<BYTE>(0x7C + i % 5);
    const Bytes frame = Encode(payload, FRAME_RAW);
    // 1024 bytes, a multiple of 64, but no pad, no flag, no FCS, nothing escaped.
    EXPECT_EQ(frame, Bytes(payload.begin() + 7, payload.end()));
}

TEST(PktCommands, BuildersGiveTheirFrames) {
    BYTE buf[MSM_FRAME_BUF_SIZE];
    int n = CMsmPacket::MakeJump(buf);
    EXPECT_EQ(Bytes(buf, buf + n), (Bytes{0x7E, 0xA0, 0x72, 0x55, 0x7E}));

    // The payload holds the length before the start, both low byte first: 0x1000 as 00 10 00 00,
    // then 0x380000 as 00 00 38 00.
    n = CMsmPacket::MakeErase(buf, 0x380000, 0x1000);
    EXPECT_EQ(Bytes(buf, buf + n), (Bytes{0x7E, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x00, 0x00, 0x00, 0x38, 0x00, 0x38, 0x27, 0x7E}));
    // Bytes of the start and length that need escaping are escaped.
    n = CMsmPacket::MakeErase(buf, 0x7E000000, 0x7D);
    CheckFrame(Bytes(buf, buf + n), {0xEF, 0, 0, 0, 0, 0x7D, 0, 0, 0, 0x00, 0x00, 0x00, 0x7E},
               FRAME_FULL);

    n = CMsmPacket::MakeEfsClear(buf);
    // Thirteen bytes, as long as the erase payload, with all but the command byte zero.
    Bytes efs(13, 0x00);
    efs[0] = 0xE0;
    CheckFrame(Bytes(buf, buf + n), efs, FRAME_FULL);
}

TEST(PktCommands, WriteSendsExactlyItsDataBlockZeroFilled) {
    Bytes data(2000);
    // The pattern contains 0x7D, 0x7E and 0x7F, so an escaped byte would shift the data and fail
    // the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(0x7D + i % 7);
    struct Case {
        WORD count;
        std::size_t used;
    };
    // The count is capped at one block, so 2000 uses 1024 bytes, and smaller counts leave zeros
    // behind their data.
    for (const Case& c : {Case{1024, 1024}, Case{10, 10}, Case{0, 0}, Case{2000, 1024}}) {
        SCOPED_TRACE(c.count);
        Bytes out(MSM_FRAME_BUF_SIZE, 0xCC);
        const int n = CMsmPacket::MakeWrite(out.data(), 0x00380000, c.count, data.data());
        // The length does not depend on the count, and the address passed in appears nowhere in
        // the output.
        ASSERT_EQ(n, 1024);
        Bytes want(1024, 0x00);
        std::copy(data.begin(), data.begin() + static_cast<long>(c.used), want.begin());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), want);
        // The filler byte right behind the block must be untouched, which shows that nothing was
        // written past 1024.
        EXPECT_EQ(out[1024], 0xCC);
    }
}

}  // namespace
