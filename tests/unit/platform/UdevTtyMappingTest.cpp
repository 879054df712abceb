/*
 * Checks how lists of ttys and udev events become device interfaces, numbered COM ports and
 * arrival or removal notices. A tty carrying the wanted class counts as an interface, and a USB
 * tty without a class as a port. Port numbers live in the mapping object and outlast the device,
 * so the order of calls on one mapping matters within a test.
 */
#include "platform/UdevTtyMapping.h"

#include <gtest/gtest.h>

namespace {

const std::string kClass = GUID_PDA_DOWNLOAD;

TtyDeviceInfo Interface(const std::string& node) { return {node, kClass, "usb"}; }
TtyDeviceInfo UsbPort(const std::string& node) { return {node, "", "usb"}; }

TEST(UdevTtyMapping, InterfacesOfTheClassInNodeOrder) {
    UdevTtyMapping mapping;
    // Two entries qualify. ttyACM3 has another class, ttyUSB0 and ttyS0 have none, and the last
    // entry has the class but no node. ACM2 comes before ACM10 because the trailing numbers are
    // compared as numbers.
    const std::vector<TtyDeviceInfo> present = {
        Interface("/dev/ttyACM10"),
        UsbPort("/dev/ttyUSB0"),
        Interface("/dev/ttyACM2"),
        {"/dev/ttyS0", "", ""},
        {"/dev/ttyACM3", "{11111111-2222-3333-4444-555555555555}", "usb"},
        Interface("")};
    const std::vector<std::string> expected = {"/dev/ttyACM2", "/dev/ttyACM10"};
    EXPECT_EQ(mapping.InterfaceNodes(present, kClass), expected);
}

TEST(UdevTtyMapping, PortsNumberedLowestFreeAndKeptPerNode) {
    UdevTtyMapping mapping;
    std::vector<TtyDeviceInfo> present = {UsbPort("/dev/ttyUSB10"),
                                          UsbPort("/dev/ttyUSB2"),
                                          Interface("/dev/ttyACM0"),
                                          {"/dev/ttyS0", "", ""}};
    // Numbers follow node order, not list order: ttyUSB2 gets 1 and ttyUSB10 gets 2. The interface
    // and the tty without a bus get none, which leaves 3 free.
    mapping.NumberPorts(present);
    EXPECT_EQ(mapping.PortNode(present, 1), "/dev/ttyUSB2");
    EXPECT_EQ(mapping.PortNode(present, 2), "/dev/ttyUSB10");
    EXPECT_EQ(mapping.PortNode(present, 3), "");

    // A new port takes the next free number; a port that went away keeps its
    // number and gets it back when it returns.
    auto arrival = mapping.OnEvent("add", UsbPort("/dev/ttyACM5"));
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->nEventType, DBT_DEVICEARRIVAL);
    EXPECT_EQ(arrival->dwDeviceType, DBT_DEVTYP_PORT);
    EXPECT_EQ(arrival->strPortName, "COM3");

    auto removal = mapping.OnEvent("remove", UsbPort("/dev/ttyUSB2"));
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->nEventType, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(removal->strPortName, "COM1");
    // Drops ttyUSB2 from the list. PortNode needs the node to be present as well as numbered, so 1
    // now gives an empty name although the number is still reserved.
    present.erase(present.begin() + 1);
    EXPECT_EQ(mapping.PortNode(present, 1), "") << "not present any more";

    // ttyUSB7 gets 4 and not 1, because 1 still belongs to the absent ttyUSB2.
    EXPECT_EQ(mapping.OnEvent("add", UsbPort("/dev/ttyUSB7"))->strPortName, "COM4");
    EXPECT_EQ(mapping.OnEvent("add", UsbPort("/dev/ttyUSB2"))->strPortName, "COM1");
}

TEST(UdevTtyMapping, EventsThatAreNotOurs) {
    UdevTtyMapping mapping;
    auto interfaceArrival = mapping.OnEvent("add", Interface("/dev/ttyACM0"));
    ASSERT_TRUE(interfaceArrival);
    EXPECT_EQ(interfaceArrival->dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    // An interface is announced without a port name, as it takes no COM number.
    EXPECT_EQ(interfaceArrival->strPortName, "");
    EXPECT_EQ(mapping.OnEvent("remove", Interface("/dev/ttyACM0"))->nEventType,
              DBT_DEVICEREMOVECOMPLETE);
    EXPECT_FALSE(mapping.OnEvent("change", UsbPort("/dev/ttyUSB0")));
    // A tty with no bus, or on a bus other than usb, gives no event even when it is added.
    EXPECT_FALSE(mapping.OnEvent("add", TtyDeviceInfo{"/dev/ttyS0", "", ""}));
    EXPECT_FALSE(mapping.OnEvent("add", TtyDeviceInfo{"/dev/ttyS0", "", "pci"}));
    EXPECT_EQ(mapping.Numbers().Find("/dev/ttyUSB0"), 0) << "a change event numbers nothing";
}

TEST(NodeNameLess, TrailingNumbersCompareAsNumbers) {
    EXPECT_TRUE(NodeNameLess("/dev/ttyACM2", "/dev/ttyACM10"));
    EXPECT_FALSE(NodeNameLess("/dev/ttyACM10", "/dev/ttyACM2"));
    // The part before the number decides first, so 9 against 0 plays no role here.
    EXPECT_TRUE(NodeNameLess("/dev/ttyACM9", "/dev/ttyUSB0"));
    // Equal names must not be less than each other, as a sort's ordering requires.
    EXPECT_FALSE(NodeNameLess("/dev/ttyACM1", "/dev/ttyACM1"));
}

}  // namespace
