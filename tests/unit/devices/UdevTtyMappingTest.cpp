/*
 * Builds tty descriptions by hand, as udev would report them, and checks how they become phone
 * roles, COM port numbers and Windows-style device events. RoleOf matches a tty's USB ids, or its
 * class mark, against the phone models. UdevTtyMapping builds on that and keeps state between
 * calls: the number given to each node, the USB paths on which a download face was seen, and notes
 * waiting to be taken. The order of calls therefore matters, above all for a model without a modem
 * id, whose modem port is recognised only after its download face was seen on the same path.
 */
#include "devices/UdevTtyMapping.h"

#include <gtest/gtest.h>

namespace {

const std::string kClass = GUID_PDA_DOWNLOAD;

// Two models of one vendor and one of another.
std::vector<PhoneModel> Models() {
    // Several tests change models[0], which is this one, before they build a mapping; keep it
    // first.
    PhoneModel a;
    a.section = "a";
    a.name = "Model A";
    a.vendor = 0x04e8;
    a.download = 0x1234;
    a.modem = 0x5678;
    PhoneModel b;
    // Has no name, so descriptions fall back to the section. It shares its vendor with the first
    // model, so only the product id can tell the two apart.
    b.section = "b";
    b.vendor = 0x04e8;
    b.download = 0x1235;
    b.modem = 0x5679;
    PhoneModel c;
    c.section = "c";
    c.vendor = 0x1111;
    c.download = 0x2222;
    c.modem = 0x3333;
    return {a, b, c};
}

// The ids are text, as udev properties are. The class mark stays empty, so the role can come from
// the ids alone. The interface number stays empty too, and ttys without one are not narrowed down
// to one port per phone: two modem ttys on the default path each get a COM number below.
TtyDeviceInfo Usb(const std::string& node, const std::string& vendor, const std::string& product,
                  const std::string& usbPath = "1-1") {
    TtyDeviceInfo info;
    info.devnode = node;
    info.bus = "usb";
    info.vendorId = vendor;
    info.productId = product;
    info.usbPath = usbPath;
    return info;
}

// A tty with only a node, a class mark and a bus.
TtyDeviceInfo Info(const std::string& node, const std::string& interfaceClass,
                   const std::string& bus) {
    TtyDeviceInfo info;
    info.devnode = node;
    info.interfaceClass = interfaceClass;
    info.bus = bus;
    return info;
}

// 1234 and 5678 are the download and modem ids of the first model in Models(). Marked, in
// contrast, has no ids at all and can be recognised only by its class.
TtyDeviceInfo Download(const std::string& node) { return Usb(node, "04e8", "1234"); }
TtyDeviceInfo Modem(const std::string& node) { return Usb(node, "04e8", "5678"); }
TtyDeviceInfo Marked(const std::string& node) { return Info(node, kClass, "usb"); }

TEST(TtyRole, ByTheIdsOfTheUsbDeviceOrTheClassMark) {
    const std::vector<PhoneModel> models = Models();
    struct Case {
        const char* what;
        TtyDeviceInfo device;
        // The bus alone gives no role, and neither does a vendor or a product that matches without
        // the other. A tty without a node is Other even when its ids match, since there would be
        // nothing to open.
        TtyRoleKind kind;
        const char* model;  // section, or "" for none
        const char* described;
    } cases[] = {
        {"download ids", Download("/dev/ttyACM0"), TtyRoleKind::Download, "a",
         "download interface of model Model A"},
        {"modem ids", Modem("/dev/ttyACM0"), TtyRoleKind::Modem, "a",
         "modem port of model Model A"},
        {"upper-case ids", Usb("/dev/ttyACM0", "04E8", "5679"), TtyRoleKind::Modem, "b",
         "modem port of model b"},
        {"other vendor's model", Usb("/dev/ttyUSB0", "1111", "2222"), TtyRoleKind::Download, "c",
         "download interface of model c"},
        {"a product of the vendor that no model has", Usb("/dev/ttyUSB0", "04e8", "9999"),
         TtyRoleKind::Other, "", "other"},
        {"a model's product under another vendor", Usb("/dev/ttyUSB0", "1a86", "1234"),
         TtyRoleKind::Other, "", "other"},
        {"a USB tty with no ids", Info("/dev/ttyUSB0", "", "usb"), TtyRoleKind::Other, "", "other"},
        {"class mark, no ids", Marked("/dev/ttyACM0"), TtyRoleKind::Download, "",
         "download interface (ORVANE_INTERFACE_CLASS)"},
        {"class mark in lower case",
         Info("/dev/ttyACM0", "{25dbce51-6c8f-4a72-8a6d-b54c2b4fc835}", ""), TtyRoleKind::Other, "",
         "other"},
        {"another class", Info("/dev/ttyACM0", "{11111111-2222-3333-4444-555555555555}", "usb"),
         TtyRoleKind::Other, "", "other"},
        {"no node", Usb("", "04e8", "1234"), TtyRoleKind::Other, "", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TtyRole role = RoleOf(c.device, models, kClass);
        EXPECT_EQ(role.kind, c.kind);
        // The model is null for Other, but also for a download interface known only by its mark,
        // so a kind other than Other does not promise a model.
        EXPECT_EQ(role.model != nullptr ? role.model->section : "", c.model);
        EXPECT_EQ(DescribeRole(role), c.described);
    }
    // The mark wins over modem ids: the site said what the tty is.
    TtyDeviceInfo markedModem = Modem("/dev/ttyACM0");
    markedModem.interfaceClass = kClass;
    EXPECT_EQ(RoleOf(markedModem, models, kClass).kind, TtyRoleKind::Download);
    EXPECT_EQ(RoleOf(Download("/dev/ttyACM0"), {}, kClass).kind, TtyRoleKind::Other)
        << "no model, no role";
}

TEST(UdevTtyMapping, InterfacesOfTheClassInNodeOrder) {
    UdevTtyMapping mapping(Models());
    // Only the first and the third entry qualify, one by its ids and one by its mark. The rest
    // fail for different reasons: a modem, a foreign adapter, a tty without ids, another class,
    // and a mark without a node.
    const std::vector<TtyDeviceInfo> present = {
        Download("/dev/ttyACM10"),
        Modem("/dev/ttyUSB0"),
        Marked("/dev/ttyACM2"),
        Usb("/dev/ttyACM3", "1a86", "7523"),
        Info("/dev/ttyS0", "", ""),
        Info("/dev/ttyACM4", "{11111111-2222-3333-4444-555555555555}", "usb"),
        Marked("")};
    // Node order compares the trailing number, so 2 comes before 10; plain text order would turn
    // them round.
    const std::vector<std::string> expected = {"/dev/ttyACM2", "/dev/ttyACM10"};
    EXPECT_EQ(mapping.InterfaceNodes(present, kClass), expected);
    // Model ids name interfaces of the downloader's class only.
    EXPECT_EQ(mapping.InterfaceNodes(present, "{11111111-2222-3333-4444-555555555555}"),
              std::vector<std::string>{"/dev/ttyACM4"});
}

TEST(UdevTtyMapping, ModemPortsNumberedLowestFreeAndKeptPerNode) {
    UdevTtyMapping mapping(Models());
    // The higher node is listed first on purpose, so that numbering in list order would give a
    // different result.
    std::vector<TtyDeviceInfo> present = {Modem("/dev/ttyUSB10"), Modem("/dev/ttyUSB2"),
                                          Download("/dev/ttyACM0"),
                                          Usb("/dev/ttyUSB1", "1a86", "7523")};
    // Numbers the ports present at the start in node order: ttyUSB2 becomes 1 and ttyUSB10 becomes
    // 2. The download interface and the foreign adapter use up no number.
    mapping.NumberPorts(present);
    EXPECT_EQ(mapping.PortNode(present, 1), "/dev/ttyUSB2");
    EXPECT_EQ(mapping.PortNode(present, 2), "/dev/ttyUSB10");
    EXPECT_EQ(mapping.PortNode(present, 3), "") << "the other adapter is no COM port";
    // Find gives 0 for a node without a number, which cannot be mistaken for a port because
    // numbers start at 1.
    EXPECT_EQ(mapping.Numbers().Find("/dev/ttyUSB1"), 0);

    // A new port takes the next free number; a port that went away keeps its
    // number and gets it back when it returns.
    auto arrival = mapping.OnEvent("add", Modem("/dev/ttyACM5"));
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->nEventType, DBT_DEVICEARRIVAL);
    EXPECT_EQ(arrival->dwDeviceType, DBT_DEVTYP_PORT);
    EXPECT_EQ(arrival->strPortName, "COM3");

    // The removal still names COM1, so a listener can tell which port went. The number stays
    // reserved for the node.
    auto removal = mapping.OnEvent("remove", Modem("/dev/ttyUSB2"));
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->nEventType, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(removal->strPortName, "COM1");
    // Index 1 is ttyUSB2. PortNode answers only for nodes in the list it is given, so number 1 now
    // yields no node although it is still assigned.
    present.erase(present.begin() + 1);
    EXPECT_EQ(mapping.PortNode(present, 1), "") << "not present any more";

    // Numbers 1, 2 and 3 belong to ttyUSB2, ttyUSB10 and ttyACM5. The absent ttyUSB2 keeps its 1,
    // so the newcomer gets 4 and the returning node finds COM1 again.
    EXPECT_EQ(mapping.OnEvent("add", Modem("/dev/ttyUSB7"))->strPortName, "COM4");
    EXPECT_EQ(mapping.OnEvent("add", Modem("/dev/ttyUSB2"))->strPortName, "COM1");
}

TEST(UdevTtyMapping, EventsOfTtysThatAreNoPhoneGiveNothing) {
    UdevTtyMapping mapping(Models());
    // A download interface is announced by device type and without a port name; COM names are for
    // modem ports.
    auto interfaceArrival = mapping.OnEvent("add", Download("/dev/ttyACM0"));
    ASSERT_TRUE(interfaceArrival);
    EXPECT_EQ(interfaceArrival->dwDeviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(interfaceArrival->strPortName, "");
    EXPECT_EQ(mapping.OnEvent("remove", Download("/dev/ttyACM0"))->nEventType,
              DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(mapping.OnEvent("add", Marked("/dev/ttyACM1"))->dwDeviceType,
              DBT_DEVTYP_DEVICEINTERFACE);

    // The ids are those of a modem, so it is the action that makes this event count for nothing.
    EXPECT_FALSE(mapping.OnEvent("change", Modem("/dev/ttyUSB0")));
    EXPECT_FALSE(mapping.OnEvent("add", Usb("/dev/ttyUSB1", "1a86", "7523")))
        << "another USB serial adapter is never announced, so never opened";
    EXPECT_FALSE(mapping.OnEvent("add", Info("/dev/ttyUSB2", "", "usb")));
    EXPECT_FALSE(mapping.OnEvent("add", Info("/dev/ttyS0", "", "pci")));
    EXPECT_EQ(mapping.Numbers().Find("/dev/ttyUSB0"), 0) << "a change event numbers nothing";
    EXPECT_EQ(mapping.Numbers().Find("/dev/ttyUSB1"), 0);
}

// A model written without `modem`: the phone's own socket names its modem port.
TEST(UdevTtyMapping, AModelWithoutModemIdTakesTheTtyArrivingOnItsPhonesPathAfterTheHandOver) {
    // Without its modem id, the first model can only learn its port from the USB path.
    std::vector<PhoneModel> models = Models();
    models[0].modem.reset();
    UdevTtyMapping mapping(models);
    // Both faces of the phone share the path 1-1.2. Product 6860 belongs to no model, so the ids
    // alone would make the modem tty Other; the third tty has the same ids on another path, which
    // isolates the path as the deciding fact.
    const TtyDeviceInfo download = Usb("/dev/ttyACM0", "04e8", "1234", "1-1.2");
    const TtyDeviceInfo modem = Usb("/dev/ttyACM1", "04e8", "6860", "1-1.2");
    const TtyDeviceInfo elsewhere = Usb("/dev/ttyACM2", "04e8", "6860", "1-1.3");

    // The same event is accepted further down. What differs is the download face seen in between.
    EXPECT_FALSE(mapping.OnEvent("add", modem)) << "no download face seen on the path yet";
    EXPECT_FALSE(mapping.OnEvent("remove", modem));
    ASSERT_TRUE(mapping.OnEvent("add", download));
    // The path has to outlive the download tty, because the phone drops that face before its modem
    // face appears.
    ASSERT_TRUE(mapping.OnEvent("remove", download));
    EXPECT_TRUE(mapping.TakeNotes().empty());

    EXPECT_FALSE(mapping.OnEvent("add", elsewhere)) << "a tty on another path is never a port";
    const auto arrival = mapping.OnEvent("add", modem);
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->dwDeviceType, DBT_DEVTYP_PORT);
    EXPECT_EQ(arrival->strPortName, "COM1");
    EXPECT_EQ(arrival->strUsbPath, "1-1.2");
    EXPECT_EQ(mapping.PortNode({modem}, 1), "/dev/ttyACM1");
    // The mapping's own RoleOf knows the learnt port, which the free function could not find from
    // ids and models alone.
    EXPECT_EQ(DescribeRole(mapping.RoleOf(modem)), "modem port of model Model A");
    // The note gives the user the line that would make the port known by its ids. TakeNotes also
    // empties the list, so a note is handed out once.
    EXPECT_EQ(mapping.TakeNotes(),
              std::vector<std::string>{
                  "modem port of model Model A: ids 04e8:6860 (add `modem = 6860` to devices.ini)"});

    const auto removal = mapping.OnEvent("remove", modem);
    ASSERT_TRUE(removal) << "the learnt port's removal is told";
    EXPECT_EQ(removal->strPortName, "COM1");
    // Removal forgets that this tty is the port, but not the path of the phone: the next add is
    // accepted without a new download face.
    EXPECT_EQ(DescribeRole(mapping.RoleOf(modem)), "other");
    ASSERT_TRUE(mapping.OnEvent("add", modem)) << "the phone comes back on its socket";
    EXPECT_TRUE(mapping.TakeNotes().empty()) << "said once";
}

TEST(UdevTtyMapping, ADownloadFacePresentAtTheStartOrReachedThroughUsbfsNamesTheHandOverPath) {
    std::vector<PhoneModel> models = Models();
    models[0].modem.reset();
    UdevTtyMapping mapping(models);
    // Two ways to record a path: from the ttys present at the start, or from path and ids directly
    // for a phone reached through usbfs, which needs no tty.
    mapping.SawDownloadFaces({Usb("/dev/ttyACM0", "04e8", "1234", "3-1")});
    mapping.SawDownloadFace("3-2", "04e8", "1234");
    mapping.SawDownloadFace("3-3", "04e8", "1235");  // model b has its modem id
    EXPECT_TRUE(mapping.OnEvent("add", Usb("/dev/ttyACM4", "04e8", "7000", "3-1")));
    EXPECT_TRUE(mapping.OnEvent("add", Usb("/dev/ttyACM5", "04e8", "7000", "3-2")));
    // Model b names 5679 as its modem, so its path is no licence for another product: 7000 is
    // turned down here, though it was accepted on the two paths of the model without a modem id.
    EXPECT_FALSE(mapping.OnEvent("add", Usb("/dev/ttyACM6", "04e8", "7000", "3-3")));
}

// A phone with several modem ttys has one modem port: the model's
// modem_interface, else the lowest-numbered.
TEST(UdevTtyMapping, OfSeveralModemTtysOfOnePhoneOneIsItsModemPort) {
    // Sets the interface number that the choice between ttys of one phone depends on; the shared
    // default path makes them one phone.
    const auto modemTty = [](const std::string& node, const std::string& number,
                             const std::string& usbPath = "1-1.2") {
        TtyDeviceInfo tty = Usb(node, "04e8", "5678", usbPath);
        tty.interfaceNumber = number;
        return tty;
    };
    {
        UdevTtyMapping mapping(Models());
        // Without modem_interface the first tty, interface 00, holds the phone's port and 02 is
        // refused. The refused tty takes no number, so the other phone gets COM2, and its removal
        // is not announced either.
        EXPECT_EQ(mapping.OnEvent("add", modemTty("/dev/ttyACM0", "00"))->strPortName, "COM1");
        EXPECT_FALSE(mapping.OnEvent("add", modemTty("/dev/ttyACM1", "02")));
        EXPECT_EQ(mapping.OnEvent("add", modemTty("/dev/ttyACM2", "02", "1-1.3"))->strPortName,
                  "COM2")
            << "another phone's";
        EXPECT_FALSE(mapping.OnEvent("remove", modemTty("/dev/ttyACM1", "02")));
    }
    {
        std::vector<PhoneModel> models = Models();
        // The chosen interface decides, not the order of arrival: 00 comes first and is still
        // refused, while 02, matched as the number 2, becomes COM1.
        models[0].modemInterface = 2;
        UdevTtyMapping mapping(models);
        EXPECT_FALSE(mapping.OnEvent("add", modemTty("/dev/ttyACM0", "00")));
        EXPECT_EQ(mapping.OnEvent("add", modemTty("/dev/ttyACM1", "02"))->strPortName, "COM1");
    }
    {
        UdevTtyMapping mapping(Models());
        mapping.SawDownloadFaces({modemTty("/dev/ttyACM0", "00"), modemTty("/dev/ttyACM1", "02")});
        // The same choice when both ttys are already there: NumberPorts numbers interface 00 only,
        // so number 1 leads to ttyACM0.
        mapping.NumberPorts({modemTty("/dev/ttyACM0", "00"), modemTty("/dev/ttyACM1", "02")});
        EXPECT_EQ(mapping.PortNode({modemTty("/dev/ttyACM0", "00"), modemTty("/dev/ttyACM1", "02")}, 1),
                  "/dev/ttyACM0");
        EXPECT_EQ(mapping.Numbers().Find("/dev/ttyACM1"), 0) << "present at the start: not numbered";
    }
}

TEST(NodeNameLess, TrailingNumbersCompareAsNumbers) {
    EXPECT_TRUE(NodeNameLess("/dev/ttyACM2", "/dev/ttyACM10"));
    EXPECT_FALSE(NodeNameLess("/dev/ttyACM10", "/dev/ttyACM2"));
    // With different prefixes the text decides and the numbers do not count, so 9 still comes
    // before 0.
    EXPECT_TRUE(NodeNameLess("/dev/ttyACM9", "/dev/ttyUSB0"));
    // A node is not less than itself, which std::sort and ordered containers require of a
    // comparison.
    EXPECT_FALSE(NodeNameLess("/dev/ttyACM1", "/dev/ttyACM1"));
}

}  // namespace
