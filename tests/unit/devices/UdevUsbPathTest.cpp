// The USB paths of the udev bus: the sysfs name of a phone tty's USB device,
// on its notifications and for a present node.
#include <gtest/gtest.h>

#include "devices/UdevTtyMapping.h"

namespace {

TtyDeviceInfo Tty(const std::string& node, const std::string& product, const std::string& usbPath) {
    TtyDeviceInfo info;
    info.devnode = node;
    info.bus = "usb";
    info.vendorId = "04e8";
    info.productId = product;
    info.usbPath = usbPath;
    return info;
}

// The only model known to the mapping: 04e8:1234 is its download face and 04e8:5678 its modem
// face. Tty() fills in vendor 04e8 for each tty, so the product alone decides whether a tty is a
// phone's.
UdevTtyMapping Mapping() {
    PhoneModel model;
    model.section = "a";
    model.vendor = 0x04e8;
    model.download = 0x1234;
    model.modem = 0x5678;
    return UdevTtyMapping({model});
}

TEST(UdevUsbPath, NotificationsCarryTheUsbDevicesName) {
    UdevTtyMapping mapping = Mapping();
    const auto download = mapping.OnEvent("add", Tty("/dev/ttyACM0", "1234", "1-1.2"));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->strUsbPath, "1-1.2");
    const auto modem = mapping.OnEvent("add", Tty("/dev/ttyACM1", "5678", "1-1.2"));
    ASSERT_TRUE(modem);
    EXPECT_EQ(modem->strPortName, "COM1");
    EXPECT_EQ(modem->strUsbPath, "1-1.2");
    // The removal names 3-4 although this node arrived with 1-1.2. The expected result is 3-4, so
    // the path comes from the event itself and not from one remembered at the arrival.
    const auto removal = mapping.OnEvent("remove", Tty("/dev/ttyACM1", "5678", "3-4"));
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->strUsbPath, "3-4");
}

TEST(UdevUsbPath, OfAPresentInterfaceOrPortOnly) {
    UdevTtyMapping mapping = Mapping();
    const std::vector<TtyDeviceInfo> present = {Tty("/dev/ttyACM0", "1234", "1-1.2"),
                                                Tty("/dev/ttyACM1", "5678", "1-1.3"),
                                                Tty("/dev/ttyUSB0", "9999", "1-1.4")};
    EXPECT_EQ(mapping.UsbPathOf(present, "/dev/ttyACM0"), "1-1.2");
    EXPECT_EQ(mapping.UsbPathOf(present, "/dev/ttyACM1"), "1-1.3");
    // Vendor 04e8 matches but product 9999 is neither 1234 nor 5678, so the path 1-1.4 is held
    // back even though the node is present.
    EXPECT_EQ(mapping.UsbPathOf(present, "/dev/ttyUSB0"), "") << "not a phone's tty";
    EXPECT_EQ(mapping.UsbPathOf(present, "/dev/ttyACM7"), "") << "not present";
}

}  // namespace
