// The download interface as a virtual phone presents it: a pseudo-terminal
// linked into the bus directory, found and opened through the virtual bus.
#include <poll.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "devices/VirtualBus.h"
#include "pdalink/UsbInterface.h"
#include "support/PtyPeer.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEventBoundMs = 5000;

std::vector<DeviceChange> WaitForChanges(VirtualBus& bus) {
    pollfd p{bus.PollFd(), POLLIN, 0};
    if (::poll(&p, 1, kEventBoundMs) <= 0) return {};
    return bus.TakeChanges();
}

TEST(VirtualBusUsb, ArrivalOpenHelloUnplug) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    VirtualBus bus(dir.Path());
    ASSERT_TRUE(bus.StartWatching());
    FakeClock clock;
    CUsbInterface usb(bus, clock);
    EXPECT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), FALSE) << "no phone yet";

    // The phone queues its hello as soon as its entry is in place.
    PtyPeer phone;
    ASSERT_TRUE(phone.Ok());
    const std::string entry = bus.InterfaceDirectory(GUID_PDA_DOWNLOAD) + "/0";
    const std::string hidden = bus.InterfaceDirectory(GUID_PDA_DOWNLOAD) + "/.0";
    fs::create_symlink(phone.Path(), hidden);
    fs::rename(hidden, entry);
    ASSERT_TRUE(phone.Send("HELLO-STATUS"));

    auto arrival = WaitForChanges(bus);
    ASSERT_EQ(arrival.size(), 1u);
    EXPECT_EQ(arrival[0].nEventType, DBT_DEVICEARRIVAL);
    EXPECT_EQ(arrival[0].dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);

    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    EXPECT_EQ(usb.DevicePath(), entry);
    char hello[12] = {};
    ASSERT_EQ(usb.Read(hello, sizeof hello), 12u);
    EXPECT_EQ(std::string(hello, 12), "HELLO-STATUS");
    EXPECT_EQ(usb.Write("ACK", 3), 3u);
    EXPECT_EQ(phone.Receive(3), (std::vector<unsigned char>{'A', 'C', 'K'}));

    // Unplug: the entry goes, then the phone closes its side.
    fs::remove(entry);
    phone.Hangup();
    auto removal = WaitForChanges(bus);
    ASSERT_EQ(removal.size(), 1u);
    EXPECT_EQ(removal[0].nEventType, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(removal[0].dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(usb.Read(hello, sizeof hello), 0u);
    EXPECT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), FALSE);
}

}  // namespace
