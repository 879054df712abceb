// The agent's frame decoding against the worked frames, and its replies.
#include <gtest/gtest.h>

#include "ScriptedHost.h"
#include "phonesim/ModemFrames.h"
#include "phonesim/SimChecksums.h"

struct WorkedFrame {
    Bytes wire;  // as sent, flags included
    Bytes payload;
};

class WorkedFrameTest : public ::testing::TestWithParam<WorkedFrame> {};

TEST_P(WorkedFrameTest, DecodesToItsPayloadWithAGoodFcs) {
    const Bytes& wire = GetParam().wire;
    // DecodeFrame takes the bytes between the flags. For 7E A0 72 55 7E that is a pointer to A0
    // and a length of 3, so every wire entry must carry both flags.
    const DecodedFrame f = DecodeFrame(wire.data() + 1, wire.size() - 2);
    EXPECT_TRUE(f.fcsOk);
    EXPECT_TRUE(f.problems.empty());
    EXPECT_EQ(f.payload, GetParam().payload);
}

// In the escaped frames 0x7D is dropped and the next byte has 0x20 flipped: 7D 5E gives 7E, 7D 5D
// gives 7D and 7D 5F gives 7F.
INSTANTIATE_TEST_SUITE_P(
    Frames, WorkedFrameTest,
    ::testing::Values(WorkedFrame{{0x7E, 0x00, 0x00, 0x7E}, {}},
                      WorkedFrame{{0x7E, 0xA0, 0x72, 0x55, 0x7E}, {0xA0}},
                      WorkedFrame{{0x7E, 0x7D, 0x5E, 0x81, 0x6A, 0x7E}, {0x7E}},
                      WorkedFrame{{0x7E, 0x7D, 0x5D, 0x7D, 0x5F, 0x8B, 0xC4, 0x7E}, {0x7D, 0x7F}},
                      WorkedFrame{{0x7E, 0xD2, 0xFF, 0xB4, 0x6C, 0x7E}, {0xD2, 0xFF}},
                      WorkedFrame{{0x7E, 0x29, 0x01, 0x00, 0x31, 0x40, 0x7E}, {0x29, 0x01, 0x00}},
                      WorkedFrame{{0x7E, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
                                   0x00, 0x38, 0x00, 0x38, 0x27, 0x7E},
                                  {0xEF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,
                                   0x38, 0x00}}));

TEST(ModemFrames, CheckValueAndDamagedFrames) {
    const std::string text = "123456789";
    // 0x906E is the published check value of this CRC for the digits 1 to 9.
    EXPECT_EQ(SimFcs16(reinterpret_cast<const BYTE*>(text.data()), text.size()), 0x906E);
    // The worked frame for A0 with its last FCS byte changed from 0x55 to 0x56.
    const Bytes bad = {0xA0, 0x72, 0x56};
    EXPECT_FALSE(DecodeFrame(bad.data(), bad.size()).fcsOk);
    // The payload left unescaped (as in a frame of type 2) is flagged.
    const Bytes noesc = {0x7D, 0x7F, 0x8B, 0xC4};
    EXPECT_FALSE(DecodeFrame(noesc.data(), noesc.size()).problems.empty());
    // One byte can't even hold the two-byte FCS, so the length has to be checked before the FCS is
    // split off.
    const Bytes shortFrame = {0x12};
    EXPECT_FALSE(DecodeFrame(shortFrame.data(), shortFrame.size()).fcsOk);
}

TEST(ModemFrames, RepliesAreFramesTheHostPicksTheCodeFrom) {
    EXPECT_EQ(BuildReply(ReplyForm::Framed, 0x02), HostFrame({0x02}));
    EXPECT_EQ(BuildReply(ReplyForm::Ok, 0x02), (Bytes{'O', 'K'}));
    // Only the acknowledgement has a text form; another code falls back to a framed reply.
    EXPECT_EQ(BuildReply(ReplyForm::Ok, 0x03), HostFrame({0x03}));
    EXPECT_EQ(BuildReply(ReplyForm::Plain, 0x03), (Bytes{0x03}));
    const Bytes alt = BuildReply(ReplyForm::AltStart, 0x7E);
    EXPECT_EQ(alt[0], 0x7F);
    // Code 0x7E goes out as 7D 5E, so the byte after the start byte is 7D.
    EXPECT_EQ(ReplyCode(alt), 0x7D);  // the escaped code, as the host reads it unescaped
}
