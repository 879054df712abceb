/*
 * Checks a receive buffer that is filled through Space() and Filled() and then emptied by Take()
 * in pieces of the caller's choosing, down to Empty(), before the next transfer goes in.
 */
#include "pdalink/BulkInBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(BulkInBuffer, CapacityIsWholePacketsAndAtLeastOne) {
    struct Case {
        // The wanted size is rounded down to whole packets, so 1000 gives 512, but not below one
        // packet, so 100 gives 512 too. A packet size of 0 leaves the wanted 100 as it is.
        std::size_t maxPacket, want, capacity;
    } cases[] = {
        {512, 16384, 16384}, {64, 16384, 16384}, {1024, 16384, 16384},
        {512, 1000, 512},    {512, 100, 512},    {0, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxPacket) + " " + std::to_string(c.want));
        const BulkInBuffer buffer(c.maxPacket, c.want);
        EXPECT_EQ(buffer.Capacity(), c.capacity);
        EXPECT_TRUE(buffer.Empty());
    }
}

// A transfer of 30 bytes read as 12, 12 and 16 asked: 12, 12 and the last 6,
// in order; then the buffer takes the next transfer.
TEST(BulkInBuffer, ReadsSmallerThanATransferTakeItInOrderAndKeepTheRest) {
    BulkInBuffer buffer(512, 16384);
    for (int i = 0; i < 30; ++i) buffer.Space()[i] = static_cast<unsigned char>(i);
    buffer.Filled(30);
    EXPECT_EQ(buffer.Size(), 30u);

    std::vector<unsigned char> got;
    for (const std::size_t ask : {12u, 12u, 16u}) {
        // The array has room for the largest request, 16.
        unsigned char part[16] = {};
        const std::size_t n = buffer.Take(part, ask);
        got.insert(got.end(), part, part + n);
        EXPECT_LE(n, ask);
    }
    ASSERT_EQ(got.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(got[i], i);
    EXPECT_TRUE(buffer.Empty());
    // The marker value shows that taking from an empty buffer writes nothing.
    unsigned char none = 0xAA;
    EXPECT_EQ(buffer.Take(&none, 1), 0u);
    EXPECT_EQ(none, 0xAA);

    // The next transfer starts at the front again.
    std::memcpy(buffer.Space(), "next", 4);
    buffer.Filled(4);
    // Zeroed and longer than the four bytes taken, so the text is terminated for the string
    // comparison.
    char text[8] = {};
    EXPECT_EQ(buffer.Take(text, sizeof text), 4u);
    EXPECT_STREQ(text, "next");
}

TEST(BulkInBuffer, AFillLargerThanTheBufferCountsAsAllOfIt) {
    BulkInBuffer buffer(64, 128);
    // The count is capped at the capacity of 128, so Size() cannot lead a reader past the storage.
    buffer.Filled(1000);
    EXPECT_EQ(buffer.Size(), 128u);
    buffer.Clear();
    EXPECT_TRUE(buffer.Empty());
}

}  // namespace
