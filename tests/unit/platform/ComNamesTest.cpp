/*
 * Checks the translation between port numbers and COM names in both directions, and the table that
 * gives device nodes their numbers. In both, 0 means there is no number.
 */
#include "platform/ComNames.h"

#include <gtest/gtest.h>

namespace {

TEST(ComNames, ParsesBothDeviceNameForms) {
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {"COM5:", 5},
        {"\\\\.\\COM12", 12},
        {"COM1", 1},
        {"com7:", 7},
        {"COM#:115200,N,8,0", 0},
        {"COM0:", 0},
        {"COM:", 0},
        {"COM", 0},
        {"", 0},
        {"LPT1:", 0},
        {"COM5:x", 0},
        {"\\\\.\\COM", 0},
        {"COM99999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseComName(c.name), c.number) << c.name;
}

TEST(ComNames, FormatsAsThePortOpenerDoes) {
    EXPECT_EQ(FormatComName(5), "COM5:");
    EXPECT_EQ(FormatComName(9), "COM9:");
    EXPECT_EQ(FormatComName(10), "\\\\.\\COM10");
    // The round trip covers both sides of the switch in form: 9 becomes "COM9:", 10 becomes
    // "\\.\COM10", and both must parse back.
    for (int n : {1, 9, 10, 12, 255}) EXPECT_EQ(ParseComName(FormatComName(n)), n);
}

TEST(ComNumberTable, LowestFreeFromOneKeptPerNode) {
    ComNumberTable table;
    // Find reports 0 for a node that has no number yet; NumberFor assigns one.
    EXPECT_EQ(table.Find("/dev/ttyACM0"), 0);
    EXPECT_EQ(table.NumberFor("/dev/ttyACM0"), 1);
    EXPECT_EQ(table.NumberFor("/dev/ttyUSB0"), 2);
    EXPECT_EQ(table.NumberFor("/dev/ttyACM0"), 1) << "a node keeps its number";
    EXPECT_EQ(table.Find("/dev/ttyUSB0"), 2);
    EXPECT_EQ(table.NodeOf(2), "/dev/ttyUSB0");
    EXPECT_EQ(table.NodeOf(3), "");
}

}  // namespace
