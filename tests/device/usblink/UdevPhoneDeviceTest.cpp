// What the ModemManager guard learns of a phone's USB device from udev, over
// a device testbed: its sysfs path, and whether the rules marked one of its
// ttys to keep ModemManager away.
#include <gtest/gtest.h>

#include "devices/UdevPhoneDevice.h"
#include "support/Testbed.h"
#include "support/UsbTty.h"

namespace {

TEST(UdevPhoneDevice, SysfsPathAndTheRulesMark) {
    Testbed testbed;
    ASSERT_EQ(testbed.Error(), "");
    UsbTty marked = testbed.NewTty("1-1.2", "04e8", "1234");
    marked.properties = {{"ID_MM_DEVICE_IGNORE", "1"}};
    const UsbTty bare = testbed.NewTty("1-1.3", "04e8", "1234");
    std::string error;
    ASSERT_GE(testbed.Add(marked, error), 0) << error;
    ASSERT_GE(testbed.Add(bare, error), 0) << error;

    const PhoneUsbDevice m = LookUpPhoneUsbDevice("1-1.2");
    EXPECT_EQ(m.syspath, marked.DevicePath());
    EXPECT_TRUE(m.modemManagerIgnores);
    const PhoneUsbDevice b = LookUpPhoneUsbDevice("1-1.3");
    EXPECT_EQ(b.syspath, bare.DevicePath());
    EXPECT_FALSE(b.modemManagerIgnores);
    EXPECT_EQ(LookUpPhoneUsbDevice("1-9").syspath, "");
    EXPECT_EQ(LookUpPhoneUsbDevice("").syspath, "");
}

}  // namespace
