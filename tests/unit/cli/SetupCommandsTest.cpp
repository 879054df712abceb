// The commands that set a machine up for real phones: devices, udev-rules, doctor.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "cli/Cli.h"
#include "cli/DeviceList.h"
#include "setup/UdevRules.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// What one command run left behind. The two streams are kept apart so that a test can require a
// refused command to leave standard output empty while its reason goes to the error stream.
struct Outcome {
    int rc;
    std::string out, err;
};

// Runs a command inside the test process, with string streams in place of the terminal. The
// arguments start at the command's own name, without a program name before it. The environment is
// the test's own, which is how a DevicesFile reaches the command.
Outcome RunCommand(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    CliIo io{out, err};
    const int rc = RunCli(args, io);
    return {rc, out.str(), err.str()};
}

// ORVANE_DEVICES names a file of the test's while it lives.
class DevicesFile {
public:
    explicit DevicesFile(const std::string& text) : m_path(m_dir / "devices.ini") {
        // The file is written before the variable names it, so a command cannot be pointed at a
        // file not yet there. The 1 passed to setenv replaces a value the caller's shell may have
        // exported, which would otherwise decide the outcome.
        WriteBytes(m_path, std::vector<unsigned char>(text.begin(), text.end()));
        ::setenv("ORVANE_DEVICES", m_path.c_str(), 1);
    }
    // The variable is removed, not put back to an earlier value, so two of these must not overlap:
    // the first to end would take the variable away from the other. This body runs before the
    // members are destroyed.
    ~DevicesFile() { ::unsetenv("ORVANE_DEVICES"); }
    const std::string& Path() const { return m_path; }

private:
    // Must stay declared before m_path: members are initialised in the order of their declaration,
    // and m_path is built from m_dir.
    TempDir m_dir;
    std::string m_path;
};

// Ids are numbers here, while the tty and USB structures below carry them as hex text, so 0x04e8
// has to match "04e8". The download link keeps its default; a test that needs the usb link sets it
// afterwards.
PhoneModel Model(const std::string& section, const std::string& name, std::uint16_t vendor,
                 std::uint16_t download, std::uint16_t modem) {
    PhoneModel model;
    model.section = section;
    model.name = name;
    model.vendor = vendor;
    model.download = download;
    model.modem = modem;
    return model;
}

// An empty string stands for a value that is not known, and the table prints it as "-".
TtyDeviceInfo Tty(const std::string& node, const std::string& vendor, const std::string& product,
                  const std::string& driver, const std::string& usbPath) {
    TtyDeviceInfo tty;
    tty.devnode = node;
    tty.vendorId = vendor;
    tty.productId = product;
    tty.driver = driver;
    tty.usbPath = usbPath;
    return tty;
}

TEST(DeviceList, EveryUsbTtyWithItsIdsDriverPathRoleAndLinkInNodeOrder) {
    const std::vector<PhoneModel> models = {Model("ktr", "KTR-Z35", 0x04e8, 0x1234, 0x5678)};
    // Listed out of order on purpose of the check: the table must give ttyACM2, ttyACM3, ttyACM10,
    // by the number in the node. Comparing the names as plain text would put ttyACM10 first.
    const std::vector<TtyDeviceInfo> ttys = {
        Tty("/dev/ttyUSB0", "1a86", "7523", "ch341", "1-1.4"),
        Tty("/dev/ttyACM10", "04e8", "5678", "cdc_acm", "2-1"),
        Tty("/dev/ttyACM2", "04e8", "1234", "cdc_acm", "1-1.2"),
        Tty("/dev/ttyACM3", "", "", "", "")};
    // A column is as wide as its widest cell or its heading, plus two spaces, and the last one has
    // no trailing spaces. The role comes from the ids: 04e8:1234 equals the model's download id
    // and 04e8:5678 its modem id, while 1a86:7523 matches neither and gets no link.
    EXPECT_EQ(
        FormatDeviceTable(ttys, {}, models),
        "NODE           ID         DRIVER   USB PATH  ROLE                                 LINK\n"
        "/dev/ttyACM2   04e8:1234  cdc_acm  1-1.2     download interface of model KTR-Z35  tty\n"
        "/dev/ttyACM3   -          -        -         other                                -\n"
        "/dev/ttyACM10  04e8:5678  cdc_acm  2-1       modem port of model KTR-Z35          tty\n"
        "/dev/ttyUSB0   1a86:7523  ch341    1-1.4     other                                -\n");
    // With nothing to list there is a sentence instead of a heading without rows.
    EXPECT_EQ(FormatDeviceTable({}, {}, models), "no USB tty or USB device present\n");
    // A change is printed alone as it happens, so its cells are the table's but separated by two
    // spaces, without padding to a column width.
    EXPECT_EQ(FormatTtyChange("add", ttys[2], models),
              "arrived  /dev/ttyACM2  04e8:1234  cdc_acm  1-1.2  download interface of model "
              "KTR-Z35  tty\n");
    EXPECT_EQ(FormatTtyChange("remove", ttys[0], {}),
              "removed  /dev/ttyUSB0  1a86:7523  ch341  1-1.4  other  -\n");
}

// The class is two hex digits as USB defines them: "00" leaves the class to the interfaces, "09"
// is a hub. Drivers, names and hint stay empty unless a test fills them in.
UsbDeviceInfo Usb(const std::string& node, const std::string& vendor, const std::string& product,
                  const std::string& usbPath, const std::string& deviceClass = "00") {
    UsbDeviceInfo device;
    device.devnode = node;
    device.vendorId = vendor;
    device.productId = product;
    device.usbPath = usbPath;
    device.deviceClass = deviceClass;
    return device;
}

// USB devices with no tty are listed after the ttys (hubs and devices that
// have a tty are not): a phone model's download interface reached through
// usbfs, a tty model's face whose tty no driver made, and anything else, whose
// ids the user may be looking for.
TEST(DeviceList, UsbDevicesWithoutATtyWithTheLinkOrvaneUses) {
    PhoneModel usbModel = Model("bulk", "Bulk", 0x04e8, 0x2000, 0x2001);
    usbModel.downloadLink = DownloadLinkKind::Usb;
    const std::vector<PhoneModel> models = {Model("ktr", "KTR-Z35", 0x04e8, 0x1234, 0x5678),
                                            usbModel};
    // This tty and the USB device 002/004 below share the path 2-1 and the ids 04e8:5678. They are
    // one phone, which must appear once, as the tty.
    const std::vector<TtyDeviceInfo> ttys = {Tty("/dev/ttyACM0", "04e8", "5678", "cdc_acm", "2-1")};
    UsbDeviceInfo bulk = Usb("/dev/bus/usb/001/010", "04e8", "2000", "1-1.3");
    bulk.drivers = "usbfs";
    // Five devices go in and three rows come out. 001/001 is dropped as a hub and 002/004 because
    // its tty is listed; 002, 003 and 010 follow in node order. The device 04e8:1234 belongs to a
    // model reached through a tty but has none, hence "tty (none present)", whereas 04e8:2000
    // belongs to the usb model and shows "usb".
    const std::vector<UsbDeviceInfo> usb = {
        bulk, Usb("/dev/bus/usb/001/001", "1d6b", "0002", "usb1", "09"),
        Usb("/dev/bus/usb/002/004", "04e8", "5678", "2-1"),
        Usb("/dev/bus/usb/001/002", "04e8", "1234", "1-1.2"),
        Usb("/dev/bus/usb/001/003", "046d", "c077", "1-1.5")};
    EXPECT_EQ(
        FormatDeviceTable(ttys, usb, models),
        "NODE                  ID         DRIVER   USB PATH  ROLE                             "
        "    LINK\n"
        "/dev/ttyACM0          04e8:5678  cdc_acm  2-1       modem port of model KTR-Z35      "
        "    tty\n"
        "/dev/bus/usb/001/002  04e8:1234  -        1-1.2     download interface of model "
        "KTR-Z35  tty (none present)\n"
        "/dev/bus/usb/001/003  046d:c077  -        1-1.5     other                            "
        "    -\n"
        "/dev/bus/usb/001/010  04e8:2000  usbfs    1-1.3     download interface of model "
        "Bulk     usb\n");
    EXPECT_EQ(FormatUsbChange("add", bulk, {}, models),
              "arrived  /dev/bus/usb/001/010  04e8:2000  usbfs  1-1.3  download interface of "
              "model Bulk  usb\n");
    // The download tty a driver made for a usb model is not used.
    EXPECT_EQ(
        FormatTtyChange("add", Tty("/dev/ttyACM1", "04e8", "2000", "cdc_acm", "1-1.3"), models),
        "arrived  /dev/ttyACM1  04e8:2000  cdc_acm  1-1.3  download interface of model "
        "Bulk  unused (usb link)\n");
}

// A device of no model says its name, and whether it may be a phone in
// download mode, so that the phone can be told from the mouse.
TEST(DeviceList, ADeviceOfNoModelIsNamedAndMarkedWhenItMayBeAPhone) {
    // Manufacturer and product are joined by one space inside the quotes. The phone below has a
    // product name alone, and its quotes must not begin with a space.
    UsbDeviceInfo mouse = Usb("/dev/bus/usb/001/003", "046d", "c077", "1-1.5");
    mouse.manufacturer = "Acme";
    mouse.product = "USB Optical Mouse";
    UsbDeviceInfo phone = Usb("/dev/bus/usb/001/007", "abcd", "2000", "1-1.2");
    phone.product = "Boot Loader";
    // The hint is what adds "may be a phone in download mode", with its text in brackets. The
    // mouse has no hint and so ends at its name.
    phone.downloadHint = "vendor-specific bulk interface";
    EXPECT_EQ(FormatUsbChange("add", mouse, {}, {}),
              "arrived  /dev/bus/usb/001/003  046d:c077  -  1-1.5  other: \"Acme USB Optical "
              "Mouse\"  -\n");
    EXPECT_EQ(FormatUsbChange("remove", phone, {}, {}),
              "removed  /dev/bus/usb/001/007  abcd:2000  -  1-1.2  other: \"Boot Loader\", "
              "may be a phone in download mode (vendor-specific bulk interface)  -\n");
}

TEST(DevicesCommand, CountAndTimeoutGoWithWatch) {
    EXPECT_EQ(RunCommand({"devices", "--count", "1"}).rc, CLI_USAGE);
    // A timeout of zero is refused even beside --watch, so it cannot be used to mean no limit.
    EXPECT_EQ(RunCommand({"devices", "--watch", "--timeout", "0"}).rc, CLI_USAGE);
    EXPECT_EQ(RunCommand({"devices", "extra"}).rc, CLI_USAGE);
}

TEST(UdevRulesCommand, RulesForTheIdsGiven) {
    // The ids come in mixed forms: upper-case hex, a value joined by "=" and values given as
    // separate arguments. They must give the same model.
    const Outcome given =
        RunCommand({"udev-rules", "--vendor", "04E8", "--download=1234", "--modem", "5678"});
    EXPECT_EQ(given.rc, CLI_OK) << given.err;
    // The expected text comes from UdevRulesText itself, so this checks how options become a
    // model, not the wording of the rules. Ids given on the command line make a model with section
    // "phone" and no name.
    EXPECT_EQ(given.out, UdevRulesText({Model("phone", "", 0x04e8, 0x1234, 0x5678)}));
    // The link's name is taken in upper case too, and must change the model handed to the rules.
    const Outcome usb = RunCommand({"udev-rules", "--vendor", "04e8", "--download", "1234",
                                    "--modem", "5678", "--download-link", "USB"});
    EXPECT_EQ(usb.rc, CLI_OK) << usb.err;
    PhoneModel usbModel = Model("phone", "", 0x04e8, 0x1234, 0x5678);
    usbModel.downloadLink = DownloadLinkKind::Usb;
    EXPECT_EQ(usb.out, UdevRulesText({usbModel}));

    // Command lines that must be refused, with words the refusal has to contain. The three ids go
    // together, an id has exactly four digits (so "4e8" fails), and download and modem must
    // differ, since the product id is what tells a phone's two faces apart.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } wrong[] = {
        {{"udev-rules", "--vendor", "04e8", "--download", "1234"}, "together"},
        {{"udev-rules", "--modem", "1234"}, "together"},
        {{"udev-rules", "--vendor", "4e8", "--download", "1234", "--modem", "5678"},
         "four hex digits"},
        {{"udev-rules", "--vendor", "04e8", "--download", "1234", "--modem", "1234"},
         "different product ids"},
        {{"udev-rules", "--vid", "04e8"}, "unknown option --vid"},
        {{"udev-rules", "--vendor", "04e8", "--download", "1234", "--modem", "5678",
          "--download-link", "serial"},
         "--download-link is tty, usb or auto"},
        {{"udev-rules", "--download-link", "usb"}, "goes with --vendor"},
    };
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.args.back());
        const Outcome o = RunCommand(c.args);
        EXPECT_EQ(o.rc, CLI_USAGE);
        // No partial rules may reach standard output, where the user may be redirecting them into
        // a rules file.
        EXPECT_TRUE(o.out.empty());
        EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    }
}

TEST(UdevRulesCommand, RulesForEveryModelOfDevicesIniOrWhyNot) {
    {
        // The braces end this DevicesFile before the next one sets the same variable. Section [a]
        // has no name and [b] has one; both must come out, in the order of the file.
        DevicesFile file(
            "[a]\nvendor=04e8\ndownload=1234\nmodem=5678\n"
            "[b]\nname=B\nvendor=1111\ndownload=2222\nmodem=3333\n");
        const Outcome o = RunCommand({"udev-rules"});
        EXPECT_EQ(o.rc, CLI_OK) << o.err;
        EXPECT_EQ(o.out, UdevRulesText({Model("a", "", 0x04e8, 0x1234, 0x5678),
                                        Model("b", "B", 0x1111, 0x2222, 0x3333)}));
    }
    {
        DevicesFile file("[a]\nvendor=04e8\nmodem=1234\n");
        const Outcome o = RunCommand({"udev-rules"});
        EXPECT_EQ(o.rc, CLI_FAILED);
        EXPECT_TRUE(o.out.empty()) << "no rules from a file that is wrong";
        EXPECT_NE(o.err.find(file.Path() + ":1: [a] download is missing"), std::string::npos)
            << o.err;
    }
}

// Without a model --install refuses before it writes or runs anything (the
// install itself is checked below a root of the test's own).
TEST(UdevRulesCommand, InstallRefusesWithoutAModel) {
    // A file with nothing but a comment can be read without error and yields no model, which is a
    // different case from a file that is wrong.
    DevicesFile file("; no model yet\n");
    const Outcome o = RunCommand({"udev-rules", "--install"});
    EXPECT_EQ(o.rc, CLI_FAILED);
    EXPECT_TRUE(o.out.empty());
    EXPECT_NE(o.err.find("describes no phone model"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nothing written"), std::string::npos) << o.err;
    // Incomplete ids are a usage error even with --install; the devices file is not used to fill
    // in the rest.
    EXPECT_EQ(RunCommand({"udev-rules", "--install", "--vendor", "04e8"}).rc, CLI_USAGE);
}

TEST(DoctorCommand, TakesNoArgument) {
    // The refusal must also show the command's usage on the error stream.
    const Outcome o = RunCommand({"doctor", "now"});
    EXPECT_EQ(o.rc, CLI_USAGE);
    EXPECT_NE(o.err.find("usage: orvane-cli doctor"), std::string::npos);
}

}  // namespace
