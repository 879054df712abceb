#include "devices/UdevBus.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devices/DeviceBusChoice.h"
#include "support/Files.h"
#include "support/TempDir.h"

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

// The udev bus as the programs make it, with the models of the devices.ini of
// ORVANE_DEVICES; what is wrong with the file is said on stderr.
class UdevBusChoice : public testing::Test {
protected:
    void SetUp() override { ::unsetenv("ORVANE_BUS"); }
    void TearDown() override { ::unsetenv("ORVANE_DEVICES"); }

    // The models of the bus made with `text` as devices.ini, and what stderr said.
    std::vector<PhoneModel> MakeWith(const std::string& text, std::string& said) {
        const std::string path = m_dir / "devices.ini";
        WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
        ::setenv("ORVANE_DEVICES", path.c_str(), 1);
        testing::internal::CaptureStderr();
        const std::unique_ptr<IDeviceBus> bus = MakeDeviceBus();
        said = testing::internal::GetCapturedStderr();
        const auto* udev = dynamic_cast<const UdevBus*>(bus.get());
        return udev != nullptr ? udev->Models() : std::vector<PhoneModel>{};
    }

    TempDir m_dir;
};

TEST_F(UdevBusChoice, TakesEveryModelOfAValidFileQuietly) {
    std::string said;
    const std::vector<PhoneModel> models =
        MakeWith("[a]\nvendor=04e8\ndownload=1234\nmodem=5678\n", said);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].download, 0x1234);
    EXPECT_EQ(said, "");
}

TEST_F(UdevBusChoice, TakesNoModelOfAWrongFileAndSaysWhy) {
    std::string said;
    EXPECT_TRUE(
        MakeWith("[a]\nvendor=04e8\ndownload=1234\nmodem=5678\n[b]\nvendor=x\n", said).empty())
        << "not even the good section";
    EXPECT_EQ(said.rfind("orvane: devices.ini is not used: ", 0), 0u) << said;
    EXPECT_NE(said.find(m_dir / "devices.ini" + ":6: [b] vendor: \"x\" is not four hex digits"),
              std::string::npos)
        << said;
}

}  // namespace
