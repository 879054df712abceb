#include "platform/UdevBus.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Talks to the running udev daemon; there is none in CI containers.
TEST(UdevBusLive, EnumeratesAndWatchesWithARunningDaemon) {
    if (::access("/run/udev/control", F_OK) != 0) {
        GTEST_SKIP() << "no udev daemon on this machine (/run/udev/control missing)";
    }
    UdevBus bus;
    ASSERT_TRUE(bus.StartWatching());
    EXPECT_GE(bus.PollFd(), 0);
    for (const std::string& node : bus.InterfacePaths(GUID_PDA_DOWNLOAD)) {
        EXPECT_EQ(node.rfind("/dev/", 0), 0u) << node;
    }
    EXPECT_EQ(bus.PortPath(0), "");
    bus.TakeChanges();  // never blocks
}

}  // namespace
