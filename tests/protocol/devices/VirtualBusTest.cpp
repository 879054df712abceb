/*
 * Runs the directory-backed device bus on a temporary folder in which symlinks to /dev/null stand
 * for devices. The fixture lays out the interface and port folders, Arrive and Leave change their
 * entries, and Take polls the bus's descriptor to gather the resulting notifications. Two tests do
 * without the fixture: one needs the layout to be missing, the other concerns how a bus is chosen
 * and changes ORVANE_BUS for the whole process.
 */
#include "devices/VirtualBus.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/DeviceBusChoice.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Bounds each poll, not the whole of Take, so a missing event fails a test instead of hanging it.
constexpr int kEventBoundMs = 5000;

class VirtualBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path the folders below would be created at the root of the file system.
        ASSERT_FALSE(dir.Path().empty());
        fs::create_directories(InterfaceDir());
        fs::create_directories(PortDir());
    }
    std::string InterfaceDir() const {
        return dir.Path() + "/interfaces/" + std::string(GUID_PDA_DOWNLOAD);
    }
    std::string PortDir() const { return dir.Path() + "/ports"; }

    // Puts an entry in place the way a peer does: a hidden name renamed into place.
    void Arrive(const std::string& folder, const std::string& name) {
        // The bus ignores dotted names, so the rename is the single event it reports and the entry
        // is complete by then.
        const std::string hidden = folder + "/." + name + ".new";
        fs::create_symlink("/dev/null", hidden);
        fs::rename(hidden, folder + "/" + name);
    }
    void Leave(const std::string& folder, const std::string& name) {
        fs::remove(folder + "/" + name);
    }

    // Waits (bounded) until the bus has `count` notifications.
    std::vector<DeviceChange> Take(VirtualBus& bus, std::size_t count) {
        std::vector<DeviceChange> all;
        while (all.size() < count) {
            pollfd p{bus.PollFd(), POLLIN, 0};
            // On a timeout or error the list comes back short, so callers must check its size; it
            // can also exceed count, because a batch is taken whole.
            if (::poll(&p, 1, kEventBoundMs) <= 0) break;
            for (auto& c : bus.TakeChanges()) all.push_back(c);
        }
        return all;
    }

    TempDir dir;
};

TEST_F(VirtualBusTest, InterfacesInNumericOrderIgnoringOtherNames) {
    // Sorted as text, 10 would come before 2. The last three names must be dropped: a leading dot,
    // a leading letter, and digits with a suffix.
    for (const char* name : {"10", "2", "0", ".3", "x1", "1.tmp"}) {
        fs::create_symlink("/dev/null", InterfaceDir() + "/" + name);
    }
    VirtualBus bus(dir.Path());
    const std::vector<std::string> expected = {InterfaceDir() + "/0", InterfaceDir() + "/2",
                                               InterfaceDir() + "/10"};
    EXPECT_EQ(bus.InterfacePaths(GUID_PDA_DOWNLOAD), expected);
    EXPECT_TRUE(bus.InterfacePaths("{00000000-0000-0000-0000-000000000000}").empty());
}

TEST_F(VirtualBusTest, PortPathOfPresentPortsOnly) {
    fs::create_symlink("/dev/null", PortDir() + "/COM5");
    fs::create_symlink("/dev/null", PortDir() + "/.COM6");
    VirtualBus bus(dir.Path());
    EXPECT_EQ(bus.PortPath(5), PortDir() + "/COM5");
    // COM6 exists only under its hidden name, which does not count as present.
    EXPECT_EQ(bus.PortPath(6), "");
    EXPECT_EQ(bus.PortPath(0), "");
}

TEST_F(VirtualBusTest, EntryEventsBecomeNotificationsInOrder) {
    fs::create_symlink("/dev/null", InterfaceDir() + "/0");  // present before watching
    VirtualBus bus(dir.Path());
    // There is no descriptor to poll until StartWatching has run.
    EXPECT_EQ(bus.PollFd(), -1);
    ASSERT_TRUE(bus.StartWatching());
    EXPECT_TRUE(bus.TakeChanges().empty()) << "entries present at start are not reported";

    // Entry 1 comes and goes before the bus is read, and both events must still be reported rather
    // than cancel out.
    Arrive(InterfaceDir(), "1");
    Leave(InterfaceDir(), "1");
    Arrive(PortDir(), "COM12");
    fs::create_symlink("/dev/null", PortDir() + "/.hidden");  // ignored
    fs::create_symlink("/dev/null", PortDir() + "/ttyX");     // not a port name
    Leave(PortDir(), "COM12");
    // This entry was never announced, yet its removal is.
    Leave(InterfaceDir(), "0");

    // Five are due: two for entry 1, two for COM12 and the removal of 0; the hidden and ttyX links
    // add none.
    const std::vector<DeviceChange> got = Take(bus, 5);
    struct Expected {
        unsigned event;
        unsigned type;
        const char* name;
    };
    const Expected expected[] = {
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, ""},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, ""},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, "COM12"},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, "COM12"},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, ""},
    };
    // Must stop the test on a mismatch, since the loop indexes expected by the size of got.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].nEventType, expected[i].event) << i;
        EXPECT_EQ(got[i].dwDeviceType, expected[i].type) << i;
        EXPECT_EQ(got[i].strPortName, expected[i].name) << i;
    }
    EXPECT_TRUE(bus.TakeChanges().empty());
}

TEST(VirtualBusStart, CreatesAMissingLayout) {
    TempDir dir;
    // The bus folder itself is absent too, so its parent levels have to be made as well.
    VirtualBus bus(dir.Path() + "/bus");
    ASSERT_TRUE(bus.StartWatching());
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/bus/ports"));
    EXPECT_TRUE(fs::is_directory(bus.InterfaceDirectory(GUID_PDA_DOWNLOAD)));
}

TEST(DeviceBusChoice, ArgumentThenEnvironmentThenUdev) {
    ::unsetenv("ORVANE_BUS");
    // With neither argument nor variable the answer is empty, the case in which MakeDeviceBus
    // makes something other than a VirtualBus.
    EXPECT_EQ(ChosenBusDirectory(""), "");
    EXPECT_EQ(ChosenBusDirectory("/x/bus"), "/x/bus");
    ::setenv("ORVANE_BUS", "/y/bus", 1);
    EXPECT_EQ(ChosenBusDirectory(""), "/y/bus");
    // The variable is still set here, so this shows that the argument wins.
    EXPECT_EQ(ChosenBusDirectory("/x/bus"), "/x/bus");
    auto* virtualBus = dynamic_cast<VirtualBus*>(MakeDeviceBus().get());
    EXPECT_NE(virtualBus, nullptr);
    ::unsetenv("ORVANE_BUS");
    EXPECT_EQ(dynamic_cast<VirtualBus*>(MakeDeviceBus().get()), nullptr);
}

}  // namespace
