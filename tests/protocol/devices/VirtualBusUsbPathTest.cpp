// The USB port paths of the virtual bus: the files beside the entries, read on
// arrival and remembered for the removal, and what a path file may hold.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/VirtualBus.h"
#include "support/BusChanges.h"
#include "support/BusDirs.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct VirtualBusUsbPath : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(CreateBusDirs(dir.Path()));
        fs::create_directories(PathDir("interfaces/" + std::string(GUID_PDA_DOWNLOAD)));
        fs::create_directories(PathDir("ports"));
    }
    std::string PathDir(const std::string& folder) const { return dir / "usbpath/" + folder; }
    std::string Entry(const std::string& folder, const std::string& name) const {
        return dir / folder + "/" + name;
    }
    // A peer's arrival: the path file first (when there is a path), then the entry.
    void Arrive(const std::string& folder, const std::string& name, const std::string& usbPath) {
        if (!usbPath.empty()) {
            ASSERT_TRUE(WriteText(PathDir(folder) + "/" + name, usbPath + "\n"));
        }
        const std::string hidden = Entry(folder, "." + name);
        fs::create_symlink("/dev/null", hidden);
        fs::rename(hidden, Entry(folder, name));
    }
    // A peer's removal: the entry first, then its path file.
    void Leave(const std::string& folder, const std::string& name) {
        fs::remove(Entry(folder, name));
        fs::remove(PathDir(folder) + "/" + name);
    }
    static bool WriteText(const std::string& path, const std::string& text) {
        return WriteBytes(path, {text.begin(), text.end()});
    }
    TempDir dir;
    const std::string interfaces = "interfaces/" + std::string(GUID_PDA_DOWNLOAD);
};

// Every notification carries its entry's path; a removal the one its arrival
// read, though the file is gone by the time the removal is taken.
TEST_F(VirtualBusUsbPath, ArrivalsAndRemovalsCarryTheirEntrysPath) {
    VirtualBus bus(dir.Path());
    ASSERT_TRUE(bus.StartWatching());
    Arrive(interfaces, "0", "1-1.2");
    Arrive(interfaces, "1", "");
    Arrive("ports", "COM4", "1-1.3");
    // The host reads a path file when it takes the arrival, while the entry is there.
    std::vector<DeviceChange> got = TakeBusChanges(bus, 3);
    Leave(interfaces, "0");
    Leave("ports", "COM4");
    Leave(interfaces, "1");
    for (DeviceChange& c : TakeBusChanges(bus, 3)) got.push_back(std::move(c));

    struct Expected {
        unsigned event;
        const char* port;
        const char* usbPath;
    };
    const Expected expected[] = {
        {DBT_DEVICEARRIVAL, "", "1-1.2"},
        {DBT_DEVICEARRIVAL, "", ""},
        {DBT_DEVICEARRIVAL, "COM4", "1-1.3"},
        {DBT_DEVICEREMOVECOMPLETE, "", "1-1.2"},
        {DBT_DEVICEREMOVECOMPLETE, "COM4", "1-1.3"},
        {DBT_DEVICEREMOVECOMPLETE, "", ""},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].nEventType, expected[i].event) << i;
        EXPECT_EQ(got[i].strPortName, expected[i].port) << i;
        EXPECT_EQ(got[i].strUsbPath, expected[i].usbPath) << i;
    }
}

// An entry present before watching began has its path read when it leaves, if
// its file is still there.
TEST_F(VirtualBusUsbPath, RemovalOfAnEntryPresentBeforeWatching) {
    Arrive(interfaces, "0", "2-1");
    VirtualBus bus(dir.Path());
    ASSERT_TRUE(bus.StartWatching());
    fs::remove(Entry(interfaces, "0"));
    const std::vector<DeviceChange> got = TakeBusChanges(bus, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].strUsbPath, "2-1");
}

// The bus tells the path of a present interface or port by its node, as
// InterfacePaths and PortPath give it; nothing for what is absent or elsewhere.
TEST_F(VirtualBusUsbPath, UsbPathOfPresentEntries) {
    Arrive(interfaces, "0", "1-1.2");
    Arrive(interfaces, "3", "");
    Arrive("ports", "COM7", "1-1.4");
    ASSERT_TRUE(WriteText(PathDir(interfaces) + "/5", "1-9\n"));  // no entry 5
    VirtualBus bus(dir.Path());
    const std::vector<std::string> nodes = bus.InterfacePaths(GUID_PDA_DOWNLOAD);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(bus.UsbPathOf(nodes[0]), "1-1.2");
    EXPECT_EQ(bus.UsbPathOf(nodes[1]), "");
    EXPECT_EQ(bus.UsbPathOf(bus.PortPath(7)), "1-1.4");
    EXPECT_EQ(bus.UsbPathOf(Entry(interfaces, "5")), "");
    EXPECT_EQ(bus.UsbPathOf("/dev/null"), "");
    EXPECT_EQ(bus.UsbPathOf(dir / "usbpath/ports/COM7"), "");
}

// What a path file holds: one line of visible characters; anything else is no
// path. A FIFO or a directory in its place is never read (nothing blocks).
TEST_F(VirtualBusUsbPath, WhatAPathFileMayHold) {
    struct Case {
        const char* what;
        std::string content;
        std::string path;
    };
    const Case cases[] = {
        {"one line", "1-1.2\n", "1-1.2"},
        {"without line end", "3-2.1.4", "3-2.1.4"},
        {"CR LF, then more lines", "1-1\r\nsecond\n", "1-1"},
        {"empty", "", ""},
        {"empty first line", "\n1-1\n", ""},
        {"a space inside", "1-1 2\n", ""},
        {"a control character", std::string("1-1\x01", 4), ""},
        {"a zero byte", std::string("1-\0", 3), ""},
        {"255 characters", std::string(255, 'a'), std::string(255, 'a')},
        {"256 characters", std::string(256, 'a'), ""},
    };
    for (const Case& c : cases) {
        const std::string file = dir / "path-file";
        ASSERT_TRUE(WriteText(file, c.content));
        EXPECT_EQ(ReadVirtualUsbPath(file), c.path) << c.what;
    }
    EXPECT_EQ(ReadVirtualUsbPath(dir / "missing"), "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadVirtualUsbPath(dir / "fifo"), "");
    fs::create_directory(dir / "directory");
    EXPECT_EQ(ReadVirtualUsbPath(dir / "directory"), "");
}

}  // namespace
