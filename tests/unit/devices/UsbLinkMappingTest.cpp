/*
 * Tests which USB devices UsbLinkMapping treats as usbfs download interfaces, and when it reports
 * their coming and going. The three models differ in download link, and for the auto model the
 * ttys passed along with a device decide the answer. The mapping keeps state between calls:
 * TakePresent and add events record interfaces, and remove events and TakeOvertaken report and
 * forget them. One test runs UdevTtyMapping on the same models to show the other side of that
 * choice.
 */
#include "devices/UsbLinkMapping.h"

#include <gtest/gtest.h>

#include "devices/UdevTtyMapping.h"

namespace {

// One model of each download link, on one vendor; auto's interface is number 2.
std::vector<PhoneModel> Models() {
    // The modem product is the download product plus 0x100, so the usb model has download 0x2000
    // and modem 0x2100. The case of its modem face relies on that.
    const auto model = [](const char* section, std::uint16_t download, DownloadLinkKind link) {
        PhoneModel m;
        m.section = section;
        m.vendor = 0x04e8;
        m.download = download;
        m.modem = static_cast<std::uint16_t>(download + 0x100);
        m.downloadLink = link;
        return m;
    };
    std::vector<PhoneModel> models = {model("tty", 0x1000, DownloadLinkKind::Tty),
                                      model("usb", 0x2000, DownloadLinkKind::Usb),
                                      model("auto", 0x3000, DownloadLinkKind::Auto)};
    models[1].usb = {1, true, true};
    models[2].usb.interfaceNumber = 2;
    return models;
}

UsbDeviceInfo Device(const std::string& node, const std::string& product,
                     const std::string& usbPath) {
    UsbDeviceInfo device;
    device.devnode = node;
    device.usbPath = usbPath;
    device.vendorId = "04e8";
    device.productId = product;
    return device;
}

// Vendor, product and USB path are taken from the device, so the tty belongs to it. An empty
// function leaves only the tty's own interface number to go by.
TtyDeviceInfo TtyOf(const UsbDeviceInfo& device, const std::string& node,
                    const std::string& interfaceNumber, std::vector<int> function = {}) {
    TtyDeviceInfo tty;
    tty.functionInterfaces = std::move(function);
    tty.devnode = node;
    tty.bus = "usb";
    tty.vendorId = device.vendorId;
    tty.productId = device.productId;
    tty.usbPath = device.usbPath;
    tty.interfaceNumber = interfaceNumber;
    return tty;
}

const UsbDeviceInfo kTtyPhone = Device("/dev/bus/usb/001/004", "1000", "1-1");
const UsbDeviceInfo kUsbPhone = Device("/dev/bus/usb/001/010", "2000", "1-2");
const UsbDeviceInfo kAutoPhone = Device("/dev/bus/usb/002/003", "3000", "2-1");

// Which devices are usbfs download interfaces, with which ttys present.
TEST(UsbLinkMapping, ByTheModelsLinkAndForAutoByTheTtyOfItsInterface) {
    const UsbLinkMapping mapping(Models());
    // For the auto model the number sought is 2. A tty numbered 02 takes the interface over, 00
    // alone does not, and 01 does when its function is {1, 2} because that holds 2. An empty
    // number counts as a match, so the tty is preferred in doubt.
    struct Case {
        const char* what;
        UsbDeviceInfo device;
        std::vector<TtyDeviceInfo> ttys;
        bool interface;
    } cases[] = {
        {"a tty model's device", kTtyPhone, {}, false},
        {"a usb model's device", kUsbPhone, {}, true},
        {"a usb model's device with a tty of its own", kUsbPhone,
         {TtyOf(kUsbPhone, "/dev/ttyACM0", "01")}, true},
        {"an auto model's device without a tty", kAutoPhone, {}, true},
        {"an auto model's device with a tty on its interface", kAutoPhone,
         {TtyOf(kAutoPhone, "/dev/ttyACM0", "02")}, false},
        {"... whose interface number is unknown", kAutoPhone,
         {TtyOf(kAutoPhone, "/dev/ttyACM0", "")}, false},
        {"an auto model's device with a tty on another interface", kAutoPhone,
         {TtyOf(kAutoPhone, "/dev/ttyACM0", "00")}, true},
        {"... of another function", kAutoPhone, {TtyOf(kAutoPhone, "/dev/ttyACM0", "00", {0, 1})},
         true},
        {"... of the same function (CDC-ACM: the tty on the communication interface)",
         kAutoPhone, {TtyOf(kAutoPhone, "/dev/ttyACM0", "01", {1, 2})}, false},
        {"an auto model's device with a tty of another device", kAutoPhone,
         {TtyOf(kUsbPhone, "/dev/ttyACM0", "02")}, true},
        {"the modem face of a usb model", Device("/dev/bus/usb/001/011", "2100", "1-2"), {},
         false},
        {"a usb model's product under another vendor",
         [] {
             UsbDeviceInfo d = kUsbPhone;
             d.vendorId = "1a86";
             return d;
         }(),
         {}, false},
        {"upper-case ids", [] {
             UsbDeviceInfo d = kUsbPhone;
             d.vendorId = "04E8";
             return d;
         }(),
         {}, true},
        {"no node", Device("", "2000", "1-2"), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mapping.IsInterface(c.device, c.ttys), c.interface);
        // SettingsOf has to agree with IsInterface in every case: it looks the node up in the list
        // given and returns settings only for a usbfs interface.
        EXPECT_EQ(mapping.SettingsOf(c.device.devnode, {c.device}, c.ttys).has_value(),
                  c.interface);
    }
    EXPECT_EQ(mapping.SettingsOf(kUsbPhone.devnode, {kUsbPhone}, {}),
              (UsbLinkSettings{1, true, true}));
    EXPECT_EQ(mapping.SettingsOf(kUsbPhone.devnode, {kAutoPhone}, {}), std::nullopt)
        << "not present";
    EXPECT_TRUE(mapping.Used());
    EXPECT_FALSE(UsbLinkMapping({Models()[0]}).Used()) << "tty models need no usb watch";
}

TEST(UsbLinkMapping, InterfaceNodesInNodeOrder) {
    const UsbLinkMapping mapping(Models());
    const UsbDeviceInfo second = Device("/dev/bus/usb/001/002", "2000", "1-4");
    // The list goes in as 002/003, 001/004, 001/010, 001/002. The tty model's 001/004 drops out
    // and the rest come back sorted.
    EXPECT_EQ(mapping.InterfaceNodes({kAutoPhone, kTtyPhone, kUsbPhone, second}, {}),
              (std::vector<std::string>{"/dev/bus/usb/001/002", "/dev/bus/usb/001/010",
                                        "/dev/bus/usb/002/003"}));
}

// Arrivals of interfaces are told; a removal is told where the arrival was, or
// where the interface was present when watching began.
TEST(UsbLinkMapping, ArrivalsAndRemovalsOfInterfacesAsDeviceType5) {
    UsbLinkMapping mapping(Models());
    const UsbDeviceInfo present = Device("/dev/bus/usb/001/002", "2000", "1-4");
    // Seeds the state with devices that were there before any event. Only the usb model's 001/002
    // counts; the tty phone is passed too, and its removal below still yields nothing.
    mapping.TakePresent({present, kTtyPhone}, {});

    const auto arrival = mapping.OnEvent("add", kUsbPhone, {});
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->nEventType, DBT_DEVICEARRIVAL);
    EXPECT_EQ(arrival->dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(arrival->strPortName, "");
    EXPECT_EQ(arrival->strUsbPath, "1-2") << "the phone's socket pairs it with its modem port";
    EXPECT_EQ(mapping.UsbPathOf(kUsbPhone.devnode, {kUsbPhone}, {}), "1-2");
    EXPECT_EQ(mapping.UsbPathOf(kTtyPhone.devnode, {kTtyPhone}, {}), "") << "no interface";
    EXPECT_FALSE(mapping.OnEvent("add", kTtyPhone, {})) << "a tty model's device";
    EXPECT_FALSE(mapping.OnEvent("add", kAutoPhone, {TtyOf(kAutoPhone, "/dev/ttyACM0", "02")}))
        << "its tty is the interface";
    EXPECT_FALSE(mapping.OnEvent("change", kUsbPhone, {}));

    // One device was told by the add above, the other is known only from TakePresent; both must
    // yield a removal.
    for (const UsbDeviceInfo& device : {kUsbPhone, present}) {
        const auto removal = mapping.OnEvent("remove", device, {});
        ASSERT_TRUE(removal) << device.devnode;
        EXPECT_EQ(removal->nEventType, DBT_DEVICEREMOVECOMPLETE);
        EXPECT_EQ(removal->strUsbPath, device.usbPath);
        EXPECT_EQ(removal->dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    }
    EXPECT_FALSE(mapping.OnEvent("remove", kUsbPhone, {})) << "told once";
    // With no ttys listed this device would count as an interface, as the case table shows. The
    // removal is still silent because its add, made with a tty on interface 02, was not told: the
    // record decides, not a fresh look.
    EXPECT_FALSE(mapping.OnEvent("remove", kAutoPhone, {})) << "its arrival was not told";
    EXPECT_FALSE(mapping.OnEvent("remove", kTtyPhone, {}));
}

// The download tty of a usb model is left unused; auto and tty models use theirs.
TEST(UsbLinkMapping, TheTtyMappingLeavesAUsbModelsDownloadTtyUnused) {
    UdevTtyMapping ttys(Models());
    const std::vector<TtyDeviceInfo> present = {TtyOf(kTtyPhone, "/dev/ttyACM0", "00"),
                                                TtyOf(kUsbPhone, "/dev/ttyACM1", "01"),
                                                TtyOf(kAutoPhone, "/dev/ttyACM2", "02")};
    EXPECT_EQ(ttys.InterfaceNodes(present, GUID_PDA_DOWNLOAD),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM2"}));
    // present[1] is the usb model's tty; its arrival is kept quiet as well as left out of the node
    // list.
    EXPECT_FALSE(ttys.OnEvent("add", present[1]));
}

// The USB device arrives before its kernel driver makes the tty: the usbfs
// interface told then leaves when the tty of its function comes.
TEST(UsbLinkMapping, AnAutoInterfaceOvertakenByItsFunctionsTtyLeaves) {
    UsbLinkMapping mapping(Models());
    // No tty exists yet, so the auto phone is told as a usbfs interface and recorded. The usb
    // phone is added beside it as the one that has to stay.
    ASSERT_TRUE(mapping.OnEvent("add", kAutoPhone, {}));
    ASSERT_TRUE(mapping.OnEvent("add", kUsbPhone, {}));
    // The auto phone's tty sits on interface 0, but its function spans 0, 1 and 2 and so includes
    // the model's interface 2.
    const std::vector<TtyDeviceInfo> ttys = {TtyOf(kAutoPhone, "/dev/ttyACM0", "00", {0, 1, 2}),
                                             TtyOf(kUsbPhone, "/dev/ttyACM1", "01")};
    const std::vector<DeviceChange> overtaken = mapping.TakeOvertaken(ttys);
    ASSERT_EQ(overtaken.size(), 1u) << "a usb model keeps its usbfs interface";
    EXPECT_EQ(overtaken[0].nEventType, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(overtaken[0].dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(overtaken[0].strUsbPath, kAutoPhone.usbPath);
    EXPECT_TRUE(mapping.TakeOvertaken(ttys).empty()) << "told once";
    // TakeOvertaken has dropped the record, so unplugging the phone later does not report a second
    // removal.
    EXPECT_FALSE(mapping.OnEvent("remove", kAutoPhone, ttys)) << "its removal was told already";
}

}  // namespace
