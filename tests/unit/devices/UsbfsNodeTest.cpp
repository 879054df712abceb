/*
 * Tests that ParseUsbfsNode takes bus and address from the last two parts of a device path and
 * refuses paths that do not fit.
 */
#include "devices/UsbfsNode.h"

#include <gtest/gtest.h>

namespace {

TEST(UsbfsNode, BusAndAddressFromTheLastTwoParts) {
    struct Case {
        const char* node;
        bool ok;
        int bus, address;
    } cases[] = {
        {"/dev/bus/usb/001/002", true, 1, 2},
        {"/dev/bus/usb/003/127", true, 3, 127},
        {"/tmp/root/dev/bus/usb/2/9", true, 2, 9},
        {"/dev/bus/usb/000/002", false, 0, 0},
        {"/dev/bus/usb/001/256", false, 0, 0},
        {"/dev/bus/usb/001/0x2", false, 0, 0},
        {"/dev/ttyACM0", false, 0, 0},
        {"002", false, 0, 0},
        {"/dev/bus/usb/001/", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // A refused node must leave both at 0: for 001/256 the bus part alone is readable, yet bus
        // may not come back as 1.
        int bus = 0, address = 0;
        EXPECT_EQ(ParseUsbfsNode(c.node, bus, address), c.ok);
        EXPECT_EQ(bus, c.bus);
        EXPECT_EQ(address, c.address);
    }
}

}  // namespace
