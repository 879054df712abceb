// The virtual phone's USB path: given as --usb-path, published beside each of
// its entries before the entry appears and removed after it has gone, as a
// host watching the bus reads it.
#include <filesystem>

#include "PhoneSimFixture.h"
#include "devices/VirtualBus.h"
#include "phonesim/SimProgram.h"
#include "support/BusChanges.h"

namespace {

TEST(SimUsbPathOption, TakesOnlyWhatAHostReadsBack) {
    struct Case {
        std::string value;
        bool ok;
    };
    const Case cases[] = {{"1-1.2", true},
                          {"usb3/port-4", true},
                          {std::string(255, 'p'), true},
                          {std::string(256, 'p'), false},
                          {"", false},
                          {"1-1 2", false}};
    for (const Case& c : cases) {
        PhoneSimConfig cfg;
        bool help = false;
        std::string error;
        EXPECT_EQ(ParsePhoneSimArgs({"--bus", "b", "--usb-path", c.value}, cfg, help, error), c.ok)
            << c.value;
        EXPECT_EQ(cfg.usbPath, c.ok ? c.value : "");
    }
}

// Both faces, each with the phone's path on its arrival and its removal;
// nothing is left in the bus once the phone has gone.
TEST_F(PhoneSimTest, PublishesItsUsbPathBesideEachEntry) {
    for (StartMode mode : {StartMode::BootLoader, StartMode::Modem}) {
        const bool boot = mode == StartMode::BootLoader;
        SCOPED_TRACE(boot ? "download interface" : "COM port");
        VirtualBus bus(m_bus);
        ASSERT_TRUE(bus.StartWatching());
        PhoneSimConfig cfg = Config();
        cfg.startIn = mode;
        cfg.comPort = 7;
        cfg.interfaceIndex = 2;
        cfg.usbPath = "1-1.4";
        {
            PhoneSim phone(cfg);
            ASSERT_TRUE(phone.Start()) << phone.Error();
            const std::vector<DeviceChange> arrival = TakeBusChanges(bus, 1);
            ASSERT_EQ(arrival.size(), 1u);
            EXPECT_EQ(arrival[0].nEventType, DBT_DEVICEARRIVAL);
            EXPECT_EQ(arrival[0].strPortName, boot ? "" : "COM7");
            EXPECT_EQ(arrival[0].strUsbPath, "1-1.4");
            const std::string node =
                boot ? bus.InterfacePaths(GUID_PDA_DOWNLOAD).at(0) : bus.PortPath(7);
            EXPECT_EQ(bus.UsbPathOf(node), "1-1.4");
            ASSERT_TRUE(phone.Stop());
        }
        const std::vector<DeviceChange> removal = TakeBusChanges(bus, 1);
        ASSERT_EQ(removal.size(), 1u);
        EXPECT_EQ(removal[0].nEventType, DBT_DEVICEREMOVECOMPLETE);
        EXPECT_EQ(removal[0].strUsbPath, "1-1.4");
        for (const std::string& folder :
             {std::string("/usbpath/ports"),
              "/usbpath/interfaces/" + std::string(GUID_PDA_DOWNLOAD)}) {
            EXPECT_TRUE(std::filesystem::is_empty(m_bus + folder)) << folder;
        }
    }
}

}  // namespace
