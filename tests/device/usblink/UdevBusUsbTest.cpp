// The udev bus over a device testbed with models reached through usbfs: their
// USB devices arrive and leave as download interfaces (device type 5), and
// the bus says how to open them.
#include <gtest/gtest.h>

#include <memory>

#include "devices/UdevBus.h"
#include "support/Testbed.h"
#include "support/WaitFor.h"

namespace {

PhoneModel Model(DownloadLinkKind link, UsbLinkSettings usb = {}) {
    PhoneModel model;
    model.section = "phone";
    model.vendor = 0x04e8;
    model.download = 0x1234;
    model.modem = 0x1235;
    model.downloadLink = link;
    model.usb = usb;
    return model;
}

class UdevBusUsb : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(testbed.Error(), ""); }

    // The changes the bus reports until `count` have come (or the wait's bound).
    std::vector<DeviceChange> Changes(UdevBus& bus, std::size_t count) {
        std::vector<DeviceChange> changes;
        WaitFor([&] {
            for (DeviceChange& c : bus.TakeChanges()) changes.push_back(std::move(c));
            return changes.size() >= count;
        });
        return changes;
    }

    Testbed testbed;
    BulkUsbDevice usb = testbed.NewBulkUsbDevice("1-1.2", "04e8", "1234");
};

TEST_F(UdevBusUsb, AUsbModelsDeviceArrivesAndLeavesAsADownloadInterface) {
    const UsbLinkSettings settings{0, true, true};
    UdevBus bus({Model(DownloadLinkKind::Usb, settings)});
    ASSERT_TRUE(bus.StartWatching());
    EXPECT_TRUE(bus.InterfacePaths(GUID_PDA_DOWNLOAD).empty());

    std::string error;
    ASSERT_NE(testbed.AddUsbfs(usb, error), nullptr) << error;
    std::vector<DeviceChange> changes = Changes(bus, 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].nEventType, DBT_DEVICEARRIVAL);
    EXPECT_EQ(changes[0].dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(bus.InterfacePaths(GUID_PDA_DOWNLOAD), std::vector<std::string>{usb.DevNode()});
    EXPECT_EQ(changes[0].strUsbPath, usb.usbPath);
    EXPECT_EQ(bus.UsbLinkOf(usb.DevNode()), settings);
    EXPECT_EQ(bus.UsbPathOf(usb.DevNode()), usb.usbPath);
    EXPECT_EQ(bus.InterfacePaths("{11111111-2222-3333-4444-555555555555}"),
              std::vector<std::string>{})
        << "a model's interface is of the downloader's class only";

    testbed.RemoveUsbfs(usb);
    changes = Changes(bus, 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].nEventType, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(changes[0].dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(changes[0].strUsbPath, usb.usbPath);
    EXPECT_TRUE(bus.InterfacePaths(GUID_PDA_DOWNLOAD).empty());
    EXPECT_EQ(bus.UsbPathOf(usb.DevNode()), "");
    EXPECT_EQ(bus.UsbLinkOf(usb.DevNode()), std::nullopt);
}

// CDC-ACM hangs the tty on the communication interface, the bulk endpoints
// are on the data interface: under `auto` the tty of the function is the
// download interface, and the usbfs node is not a second one.
TEST_F(UdevBusUsb, ACdcAcmPhoneUnderAutoIsOneDownloadInterfaceItsTty) {
    usb.interfaceNumber = 1;
    usb.driver = "cdc_acm";
    usb.cdcTty = "ttyACM5";
    UdevBus bus({Model(DownloadLinkKind::Auto, UsbLinkSettings{1, true, false})});
    ASSERT_TRUE(bus.StartWatching());
    std::string error;
    ASSERT_NE(testbed.AddUsbfs(usb, error), nullptr) << error;
    std::vector<DeviceChange> changes = Changes(bus, 1);
    // Every uevent of the plugging was sent before AddUsbfs returned.
    for (DeviceChange& c : bus.TakeChanges()) changes.push_back(std::move(c));
    std::string told;
    for (const DeviceChange& c : changes) {
        told += std::to_string(c.nEventType) + "/" + std::to_string(c.dwDeviceType) + " ";
    }
    ASSERT_EQ(changes.size(), 1u) << "one phone, one download interface: " << told;
    EXPECT_EQ(changes[0].nEventType, DBT_DEVICEARRIVAL);
    EXPECT_EQ(changes[0].dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(changes[0].strUsbPath, usb.usbPath);
    EXPECT_EQ(bus.InterfacePaths(GUID_PDA_DOWNLOAD), std::vector<std::string>{"/dev/ttyACM5"});
    EXPECT_EQ(bus.UsbLinkOf("/dev/ttyACM5"), std::nullopt) << "a tty";

    testbed.RemoveUsbfs(usb);
    changes = Changes(bus, 1);
    for (DeviceChange& c : bus.TakeChanges()) changes.push_back(std::move(c));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].nEventType, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_TRUE(bus.InterfacePaths(GUID_PDA_DOWNLOAD).empty());
}

// A phone present before the bus watches is there at once, and its removal is told.
TEST_F(UdevBusUsb, AUsbModelsDevicePresentAtTheStart) {
    std::string error;
    ASSERT_NE(testbed.AddUsbfs(usb, error), nullptr) << error;
    UdevBus bus({Model(DownloadLinkKind::Usb)});
    ASSERT_TRUE(bus.StartWatching());
    EXPECT_EQ(bus.InterfacePaths(GUID_PDA_DOWNLOAD), std::vector<std::string>{usb.DevNode()});
    testbed.RemoveUsbfs(usb);
    const std::vector<DeviceChange> changes = Changes(bus, 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].nEventType, DBT_DEVICEREMOVECOMPLETE);
}

// auto: the tty when the interface has one, the USB device otherwise; tty: the
// USB device is never an interface.
TEST_F(UdevBusUsb, AutoTakesTheTtyWhenThereIsOneAndTtyNeverTheUsbDevice) {
    std::string error;
    const UsbTty tty = testbed.NewTty("1-1.4", "04e8", "1234");
    ASSERT_GE(testbed.Add(tty, error), 0) << error;
    ASSERT_NE(testbed.AddUsbfs(usb, error), nullptr) << error;

    UdevBus autoBus({Model(DownloadLinkKind::Auto)});
    EXPECT_EQ(autoBus.InterfacePaths(GUID_PDA_DOWNLOAD),
              (std::vector<std::string>{usb.DevNode(), tty.DevNode()}))
        << "the bulk device has no tty; the other phone's tty is its interface";
    EXPECT_EQ(autoBus.UsbLinkOf(tty.DevNode()), std::nullopt);
    EXPECT_EQ(autoBus.UsbLinkOf(usb.DevNode()), UsbLinkSettings{});

    UdevBus ttyBus({Model(DownloadLinkKind::Tty)});
    EXPECT_EQ(ttyBus.InterfacePaths(GUID_PDA_DOWNLOAD), std::vector<std::string>{tty.DevNode()});
    EXPECT_EQ(ttyBus.UsbLinkOf(usb.DevNode()), std::nullopt);

    UdevBus usbBus({Model(DownloadLinkKind::Usb)});
    EXPECT_EQ(usbBus.InterfacePaths(GUID_PDA_DOWNLOAD), std::vector<std::string>{usb.DevNode()})
        << "a usb model's tty is left unused";
    testbed.Remove(tty);
    testbed.RemoveUsbfs(usb);
}

}  // namespace
