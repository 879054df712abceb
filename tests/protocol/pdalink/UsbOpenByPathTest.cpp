// Opening the download interface of one phone among several on the virtual
// bus, by the USB path of its socket.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "devices/VirtualBus.h"
#include "pdalink/UsbInterface.h"
#include "support/BusDirs.h"
#include "support/Files.h"
#include "support/PtyPeer.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct UsbOpenByPath : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(CreateBusDirs(dir.Path()));
        fs::create_directories(PathDir());
    }
    std::string PathDir() const {
        return dir / "usbpath/interfaces/" + std::string(GUID_PDA_DOWNLOAD);
    }
    // Interface entry `index` for a phone at `usbPath` ("" = none), with its file first.
    void Plug(int index, const std::string& usbPath) {
        phones.push_back(std::make_unique<PtyPeer>());
        const std::string name = std::to_string(index);
        const std::string line = usbPath + "\n";
        if (!usbPath.empty()) {
            ASSERT_TRUE(WriteBytes(PathDir() + "/" + name, {line.begin(), line.end()}));
        }
        fs::create_symlink(phones.back()->Path(),
                           bus.InterfaceDirectory(GUID_PDA_DOWNLOAD) + "/" + name);
    }
    std::string Entry(int index) {
        return bus.InterfaceDirectory(GUID_PDA_DOWNLOAD) + "/" + std::to_string(index);
    }

    TempDir dir;
    VirtualBus bus{dir.Path()};
    FakeClock clock;
    std::vector<std::unique_ptr<PtyPeer>> phones;
};

TEST_F(UsbOpenByPath, TheInterfaceOfThePhoneAtThePath) {
    Plug(0, "1-1.2");
    Plug(1, "");
    Plug(2, "1-1.3");
    Plug(3, "");
    CUsbInterface a(bus, clock), b(bus, clock), c(bus, clock), d(bus, clock);
    ASSERT_TRUE(a.OpenAtUsbPath(GUID_PDA_DOWNLOAD, "1-1.3"));
    EXPECT_EQ(a.DevicePath(), Entry(2));
    EXPECT_FALSE(b.OpenAtUsbPath(GUID_PDA_DOWNLOAD, "1-1.3")) << "held by a";
    EXPECT_FALSE(b.OpenAtUsbPath(GUID_PDA_DOWNLOAD, "1-1.9")) << "no phone there";
    // Without a path: the free interfaces whose path is unknown, in index order.
    ASSERT_TRUE(b.OpenAtUsbPath(GUID_PDA_DOWNLOAD, ""));
    EXPECT_EQ(b.DevicePath(), Entry(1));
    ASSERT_TRUE(c.OpenAtUsbPath(GUID_PDA_DOWNLOAD, ""));
    EXPECT_EQ(c.DevicePath(), Entry(3));
    EXPECT_FALSE(d.OpenAtUsbPath(GUID_PDA_DOWNLOAD, "")) << "1-1.2 is another phone's";
    // The single-phone opening by index is unchanged: the first of 0..index that opens.
    ASSERT_TRUE(d.Open(GUID_PDA_DOWNLOAD, 3));
    EXPECT_EQ(d.DevicePath(), Entry(0));
}

}  // namespace
