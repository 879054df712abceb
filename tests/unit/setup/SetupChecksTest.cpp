#include "setup/SetupChecks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "setup/UdevRules.h"
#include "support/FakeHost.h"

namespace {

// The second model has no name of its own, so the checks must fall back to its section name,
// "other".
constexpr char kModels[] =
    "[ktr]\nname = KTR-Z35\nvendor = 04e8\ndownload = 1234\nmodem = 5678\n"
    "[other]\nvendor = 1111\ndownload = 2222\nmodem = 3333\n";

// Ignored by ModemManager unless a test says otherwise. The socket and driver set here reappear in
// the text of the check for phones present.
TtyDeviceInfo Tty(const std::string& node, const std::string& vendor, const std::string& product,
                  bool ignored = true) {
    TtyDeviceInfo tty;
    tty.devnode = node;
    tty.bus = "usb";
    tty.vendorId = vendor;
    tty.productId = product;
    tty.usbPath = "1-1.2";
    tty.driver = "cdc_acm";
    tty.modemManagerIgnores = ignored;
    return tty;
}

// A machine that is set up: udev runs, devices.ini names two models, the
// rules are installed, the phone's download interface is present and usable.
class Checks : public testing::Test {
protected:
    void SetUp() override {
        m_host.vars["HOME"] = m_host.Path("/home/ann");
        m_host.Write("/run/udev/control", "");
        m_host.Write("/etc/group", "root:x:0:\ndialout:x:20:\nann:x:1000:\n");
        m_host.Write("/etc/orvane/devices.ini", kModels);
        // Has to follow the writing of devices.ini, because the rules are generated from the
        // models read back from that file.
        InstallRules();
        m_ttys = {Tty("/dev/ttyACM0", "04e8", "1234")};
        // Set directly, not worked out from the environment. An empty string stands for having no
        // usable lock directory.
        m_lockDirectory = "/run/user/1000/orvane";
    }

    void InstallRules() {
        // Takes the models from the current devices.ini, so a test that rewrites that file must
        // call this again if the rules are to match it.
        DevicesIni devices = Devices();
        m_host.Write("/etc/udev/rules.d/60-orvane.rules", UdevRulesText(devices.models));
    }
    void RemoveRules() {
        std::filesystem::remove(m_host.Path("/etc/udev/rules.d/60-orvane.rules"));
    }
    SetupFacts Facts() const {
        return SetupFacts{m_host.Env(), m_ttys, m_lockDirectory, m_access, m_usb};
    }
    DevicesIni Devices() const { return LoadDevicesIni(m_host.Env()); }

    FakeHost m_host;
    std::vector<TtyDeviceInfo> m_ttys;
    std::vector<UsbDeviceInfo> m_usb;
    std::string m_lockDirectory;
    // Gives the errno of trying to open a node, 0 when it opens. It receives the plain node name,
    // such as "/dev/ttyACM0", not the path inside the fake host.
    std::function<int(const std::string&)> m_access = [](const std::string&) { return 0; };
};

// Looks for a part of the text, so a test can leave out wording it does not care about. An empty
// part matches any text.
bool Says(const CheckResult& result, const std::string& part) {
    return result.text.find(part) != std::string::npos;
}

// Evaluates the check once and keeps the result, so that verdict and text come from the same run.
// Verdicts are compared as words to make a failure readable, and the check's full text is printed
// with it. The do-while makes the macro one statement.
#define EXPECT_CHECK(result, verdict_, part)                                  \
    do {                                                                      \
        const CheckResult r_ = (result);                                      \
        EXPECT_EQ(VerdictWord(r_.verdict), VerdictWord(verdict_)) << r_.text; \
        EXPECT_TRUE(Says(r_, part)) << r_.text;                               \
    } while (false)

TEST_F(Checks, ASetUpMachineHasNothingThatBlocks) {
    const std::vector<CheckResult> results = RunSetupChecks(Facts());
    std::vector<std::string> names;
    for (const CheckResult& r : results) {
        names.push_back(r.check);
        EXPECT_EQ(r.verdict, CheckVerdict::Ok) << FormatCheck(r);
    }
    // The order is part of what is tested: results come in this sequence, and results[0] below
    // relies on udev being first.
    const std::vector<std::string> expected = {
        "udev",   "device bus", "devices.ini",  "udev rules",     "rule groups", "ModemManager",
        "brltty", "access",     "usbfs access", "lock directory", "phones"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(NothingBlocks(results));
    // "ok" is padded to the width of "fail" and "warn", so the check names line up in a column.
    EXPECT_EQ(FormatCheck(results[0]), "ok   udev: the udev daemon runs");
    EXPECT_EQ(FormatCheck({CheckVerdict::Fail, "x", "y"}), "fail x: y");
    EXPECT_EQ(FormatCheck({CheckVerdict::Warn, "x", "y"}), "warn x: y");
}

TEST_F(Checks, WithoutAUdevDaemonTheRunFails) {
    // The daemon is recognised by its control file, so removing that is enough to make it look
    // stopped.
    std::filesystem::remove(m_host.Path("/run/udev/control"));
    EXPECT_CHECK(CheckUdevDaemon(Facts()), CheckVerdict::Fail, "no udev daemon runs");
    EXPECT_FALSE(NothingBlocks(RunSetupChecks(Facts())));
    // The control file is still missing here; the testbed variable alone turns the verdict to Ok.
    m_host.vars["UMOCKDEV_DIR"] = "/tmp/umockdev.x";
    EXPECT_CHECK(CheckUdevDaemon(Facts()), CheckVerdict::Ok,
                 "a umockdev testbed stands in for it (/tmp/umockdev.x)");
}

TEST_F(Checks, AVirtualBusChosenInTheEnvironmentIsAWarning) {
    EXPECT_CHECK(CheckDeviceBus(Facts()), CheckVerdict::Ok, "udev");
    // Only a warning, since a virtual bus can be intended, but real phones would not be seen with
    // it.
    m_host.vars["ORVANE_BUS"] = "/tmp/bus";
    EXPECT_CHECK(CheckDeviceBus(Facts()), CheckVerdict::Warn,
                 "ORVANE_BUS is set (/tmp/bus): the programs look at the virtual bus");
}

TEST_F(Checks, DevicesIniFoundValidAndNotEmpty) {
    EXPECT_CHECK(CheckDevicesIni(Devices()), CheckVerdict::Ok,
                 m_host.Path("/etc/orvane/devices.ini") +
                     ": KTR-Z35 (vendor 04e8, download 1234, modem 5678), other (vendor 1111, "
                     "download 2222, modem 3333)");

    m_host.Write("/etc/orvane/devices.ini", "[ktr]\nvendor = 04e8\n");
    EXPECT_CHECK(CheckDevicesIni(Devices()), CheckVerdict::Fail,
                 m_host.Path("/etc/orvane/devices.ini") + ":1: [ktr] download is missing");

    m_host.Write("/etc/orvane/devices.ini", "; nothing\n");
    EXPECT_CHECK(CheckDevicesIni(Devices()), CheckVerdict::Fail, "describes no phone model");

    std::filesystem::remove(m_host.Path("/etc/orvane/devices.ini"));
    EXPECT_CHECK(CheckDevicesIni(Devices()), CheckVerdict::Fail,
                 "not found (looked for " + m_host.Path("/home/ann/.config/orvane/devices.ini") +
                     ", " + m_host.Path("/etc/orvane/devices.ini") + ")");
    // The modem port's id is not needed to begin with.
    EXPECT_CHECK(CheckDevicesIni(Devices()), CheckVerdict::Fail,
                 "giving its vendor and download ids");
}

// sudo keeps no XDG_CONFIG_HOME and sets HOME to root's: the invoking user's
// devices.ini is looked for all the same, and the check names the file read.
TEST_F(Checks, UnderSudoTheInvokingUsersDevicesIniIsRead) {
    // With the system-wide file gone, only ann's own file can satisfy the check.
    std::filesystem::remove(m_host.Path("/etc/orvane/devices.ini"));
    const std::string own = m_host.Write("/home/ann/.config/orvane/devices.ini", kModels);
    // HOME points to root's directory below, so ann's home has to come from her entry here, found
    // through SUDO_USER.
    m_host.Write("/etc/passwd",
                 "root:x:0:0:root:/root:/bin/sh\nann:x:1000:1000:Ann:/home/ann:/bin/sh\n");
    m_host.vars = {{"HOME", m_host.Path("/root")}, {"SUDO_USER", "ann"}};
    m_host.user = HostUser{0, "root", {0}};
    EXPECT_CHECK(CheckDevicesIni(Devices()), CheckVerdict::Ok, own + ": KTR-Z35");

    m_host.Write("/root/.config/orvane/devices.ini", "[root]\nvendor=2222\ndownload=3333\n");
    EXPECT_EQ(Devices().path, m_host.Path("/root/.config/orvane/devices.ini"))
        << "root's own file comes first";
    std::filesystem::remove(m_host.Path("/root/.config/orvane/devices.ini"));

    // HOME is still root's directory, whose file was just removed. Ann's file exists, but for a
    // user other than root SUDO_USER must not lead to it.
    m_host.user = HostUser{1000, "ann", {1000}};
    EXPECT_FALSE(Devices().Found()) << "SUDO_USER counts under sudo only (as root)";
}

// udev 258 and later drop a rule naming a group that does not exist.
TEST_F(Checks, EachGroupTheRulesNameMustExist) {
    EXPECT_CHECK(CheckRuleGroups(Facts()), CheckVerdict::Ok, "every group the rules name exists");

    // Takes dialout away. The generated rules keep the group apart from the access tag and the
    // ModemManager mark, so losing the group's rule costs neither: the group check warns and the
    // next two stay Ok.
    m_host.Write("/etc/group", "root:x:0:\nann:x:1000:\n");
    EXPECT_CHECK(CheckRuleGroups(Facts()), CheckVerdict::Warn,
                 "60-orvane.rules names group dialout, which this machine lacks");
    EXPECT_CHECK(CheckUdevRules(Facts(), Devices()), CheckVerdict::Ok,
                 "give access to every phone model");
    // The empty part matches any text, so only the verdict counts here.
    EXPECT_CHECK(CheckModemManager(Facts(), Devices()), CheckVerdict::Ok, "");

    // The older layout: access and the ModemManager marks in the group's rule.
    m_host.Write("/etc/udev/rules.d/60-orvane.rules",
                 "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"04e8\", ATTRS{idProduct}==\"1234\", "
                 "ENV{ID_MM_DEVICE_IGNORE}=\"1\", TAG+=\"uaccess\", GROUP=\"plugdev\"\n");
    EXPECT_CHECK(CheckRuleGroups(Facts()), CheckVerdict::Fail,
                 "names group plugdev, which this machine lacks; udev 258 and later drops such a "
                 "rule whole, here with its access and ModemManager marks");
    EXPECT_NE(CheckUdevRules(Facts(), Devices()).verdict, CheckVerdict::Ok)
        << "the dropped rule gives nothing";
}

TEST_F(Checks, RulesForEveryModelAndWhoIsBlockedWithoutThem) {
    EXPECT_CHECK(CheckUdevRules(Facts(), Devices()), CheckVerdict::Ok,
                 "60-orvane.rules give access to every phone model (the user at the seat, and "
                 "the fallback groups)");

    // Rules for one model only: the other's faces are named.
    DevicesIni devices = Devices();
    m_host.Write("/etc/udev/rules.d/60-orvane.rules", UdevRulesText({devices.models[0]}));
    EXPECT_CHECK(CheckUdevRules(Facts(), devices), CheckVerdict::Fail,
                 "no rule gives access to other's download interface (1111:2222), other's "
                 "modem port (1111:3333); install them: " +
                     std::string(kInstallRulesCommand));

    RemoveRules();
    EXPECT_CHECK(CheckUdevRules(Facts(), devices), CheckVerdict::Fail,
                 "KTR-Z35's download interface (04e8:1234)");
    m_host.user.groups.push_back(20);
    EXPECT_CHECK(CheckUdevRules(Facts(), devices), CheckVerdict::Warn, "through group dialout");
    m_host.user = {0, "root", {0}};
    EXPECT_CHECK(CheckUdevRules(Facts(), devices), CheckVerdict::Warn, "root opens them meanwhile");

    // uaccess alone from a file read after the seat rules does nothing.
    m_host.user = {1000, "ann", {1000}};
    std::string late;
    for (const InstalledRule& rule :
         WithoutRulesOfMissingGroups(SplitRules("x", UdevRulesText(devices.models)),
                                     [](const std::string&) { return false; })) {
        late += rule.text + "\n";
    }
    m_host.Write("/etc/udev/rules.d/90-orvane.rules", late);
    EXPECT_CHECK(CheckUdevRules(Facts(), devices), CheckVerdict::Fail,
                 "TAG+=\"uaccess\" in 90-orvane.rules comes after 73-seat-late.rules");

    EXPECT_CHECK(CheckUdevRules(Facts(), DevicesIni{}), CheckVerdict::Warn, "no phone model");
}

TEST_F(Checks, ModemManagerMustIgnoreEveryModelAndThePhonesPresent) {
    // The process is absent at first. The check passes on that ground, before rules or ttys come
    // into it.
    EXPECT_CHECK(CheckModemManager(Facts(), Devices()), CheckVerdict::Ok, "not running");
    m_host.Process(321, "ModemManager");
    EXPECT_CHECK(CheckModemManager(Facts(), Devices()), CheckVerdict::Ok,
                 "runs and ignores the phones");

    // Neither tty is ignored, but only the first has ids listed in devices.ini. The second must
    // not appear in the message.
    m_ttys = {Tty("/dev/ttyACM0", "04e8", "1234", false),
              Tty("/dev/ttyUSB0", "1a86", "7523", false)};
    EXPECT_CHECK(CheckModemManager(Facts(), Devices()), CheckVerdict::Fail,
                 "runs and does not ignore /dev/ttyACM0: its probes corrupt a transfer");
    EXPECT_FALSE(Says(CheckModemManager(Facts(), Devices()), "ttyUSB0"))
        << "an adapter that is no phone is not Orvane's business";

    // With no tty present the verdict rests on the rules alone: models that no rule marks are
    // named, so the problem shows before a phone is connected.
    m_ttys.clear();
    RemoveRules();
    EXPECT_CHECK(CheckModemManager(Facts(), Devices()), CheckVerdict::Fail,
                 "does not ignore model KTR-Z35, model other");
    // Without models there is nothing to compare the rules with, so the check can only warn.
    EXPECT_CHECK(CheckModemManager(Facts(), DevicesIni{}), CheckVerdict::Warn,
                 "no phone model known");
}

// brltty installed is no matter; its rules claiming a phone's ids, or brltty
// holding a phone tty, is, with the fix of the distribution at hand.
TEST_F(Checks, BrlttyMattersOnlyWhereItClaimsAPhone) {
    m_host.Write("/usr/bin/brltty", "");
    // The ids in this rule belong to no model in devices.ini, so an installed brltty is accepted.
    m_host.Write("/usr/lib/udev/rules.d/85-brltty.rules",
                 "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\"\n");
    EXPECT_CHECK(CheckBrltty(Facts(), Devices()), CheckVerdict::Ok, "claims no phone");

    // udev's PRODUCT value writes ids without leading zeros, so 04e8 appears as 4e8. The check
    // must match it all the same and report the padded form, 04e8:5678.
    m_host.Write("/usr/lib/udev/rules.d/85-brltty.rules",
                 "ENV{PRODUCT}==\"4e8/5678/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\"\n");
    // The removal command follows the distribution named in os-release, whose values may be
    // quoted. For one without a known command, here nixos, the advice is a plain sentence.
    const struct {
        const char* osRelease;
        const char* fix;
    } distributions[] = {
        {"ID=ubuntu\nID_LIKE=debian\n", "sudo apt remove brltty"},
        {"ID=fedora\n", "sudo dnf remove brltty"},
        {"ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n", "sudo zypper remove brltty"},
        {"ID=arch\n", "sudo pacman -R brltty"},
        {"ID=nixos\n", "remove the package brltty"}};
    for (const auto& [osRelease, fix] : distributions) {
        m_host.Write("/etc/os-release", osRelease);
        EXPECT_CHECK(CheckBrltty(Facts(), Devices()), CheckVerdict::Warn,
                     "its rules (85-brltty.rules) claim 04e8:5678: copy each to "
                     "/etc/udev/rules.d/ and delete the lines that name the phone there");
        EXPECT_CHECK(CheckBrltty(Facts(), Devices()), CheckVerdict::Warn,
                     std::string("only if no braille display is used: ") + fix);
    }

    // Empties the rules so that only the running process is left to find. Holding the tty now is a
    // failure, where a claim in the rules was a warning.
    m_host.Write("/usr/lib/udev/rules.d/85-brltty.rules", "");
    m_host.Process(900, "brltty", {"/dev/ttyACM0"});
    EXPECT_CHECK(CheckBrltty(Facts(), Devices()), CheckVerdict::Fail, "holds /dev/ttyACM0");
}

TEST_F(Checks, PhoneTtysThisUserCannotOpenBlockTheRun) {
    EXPECT_CHECK(CheckTtyAccess(Facts(), Devices()), CheckVerdict::Ok,
                 "this user may open /dev/ttyACM0");

    // ttyACM1 is the modem port of the same model, and ttyUSB0 is an adapter whose ids are in no
    // model.
    m_ttys.push_back(Tty("/dev/ttyACM1", "04e8", "5678"));
    m_ttys.push_back(Tty("/dev/ttyUSB0", "1a86", "7523"));
    m_host.Write("/dev/ttyACM1", "");
    m_access = [](const std::string& node) { return node == "/dev/ttyUSB0" ? 0 : EACCES; };
    EXPECT_CHECK(CheckTtyAccess(Facts(), Devices()), CheckVerdict::Fail,
                 "permission denied on /dev/ttyACM1");
    // Only one phone tty is denied now, so the message must leave out the one that opens.
    m_access = [](const std::string& node) { return node == "/dev/ttyACM1" ? EACCES : 0; };
    EXPECT_FALSE(Says(CheckTtyAccess(Facts(), Devices()), "ttyACM0"));

    // Permission is granted everywhere here. A tty held by another process must still fail, and
    // the message names the process so that the user can end it.
    m_access = [](const std::string&) { return 0; };
    m_host.Process(555, "minicom", {"/dev/ttyACM0"});
    EXPECT_CHECK(CheckTtyAccess(Facts(), Devices()), CheckVerdict::Fail,
                 "/dev/ttyACM0 is busy: process 555 (minicom) holds it");

    m_ttys = {Tty("/dev/ttyUSB0", "1a86", "7523")};
    // Everything is denied, yet the result is Ok because the only tty left is no phone and is not
    // tried.
    m_access = [](const std::string&) { return EACCES; };
    EXPECT_CHECK(CheckTtyAccess(Facts(), Devices()), CheckVerdict::Ok,
                 "no phone tty present to check");
}

// doctor as an ordinary user cannot see what root's processes hold (brltty
// started by root, on a system whose brltty ships no rules): it says so and
// how to check, never "ok".
TEST_F(Checks, WhatOtherUsersProcessesHoldIsNotKnown) {
    m_host.Process(555, "bash");
    m_host.UnseenProcess(900, "brltty");
    EXPECT_CHECK(CheckTtyAccess(Facts(), Devices()), CheckVerdict::Warn,
                 "processes of other users cannot be seen; `sudo orvane-cli doctor` checks them");
    EXPECT_CHECK(CheckBrltty(Facts(), Devices()), CheckVerdict::Warn,
                 "processes of other users cannot be seen; `sudo orvane-cli doctor` checks them");
    EXPECT_TRUE(NothingBlocks(RunSetupChecks(Facts())));

    // With no phone tty there is nothing to hold.
    m_ttys.clear();
    EXPECT_CHECK(CheckBrltty(Facts(), Devices()), CheckVerdict::Ok, "claims no phone");
}

TEST_F(Checks, LockDirectory) {
    EXPECT_CHECK(CheckLockDirectory(Facts()), CheckVerdict::Ok, "/run/user/1000/orvane");
    // With no lock directory, the message explains which candidate was turned down: the runtime
    // directory when the variable is set, otherwise the one under /tmp that carries the user's id,
    // 1000.
    m_lockDirectory.clear();
    m_host.vars["XDG_RUNTIME_DIR"] = "/run/user/1000";
    EXPECT_CHECK(CheckLockDirectory(Facts()), CheckVerdict::Warn,
                 "XDG_RUNTIME_DIR (/run/user/1000) is not a private directory of this user");
    m_host.vars.erase("XDG_RUNTIME_DIR");
    EXPECT_CHECK(CheckLockDirectory(Facts()), CheckVerdict::Warn, "/tmp/orvane-1000 is not");
}

TEST_F(Checks, PhonesPresentWithTheirRoles) {
    // One phone and one adapter: the phone is described with its role and link, and the adapter is
    // listed apart without changing the Ok.
    m_ttys = {Tty("/dev/ttyACM0", "04e8", "1234"), Tty("/dev/ttyUSB0", "1a86", "7523")};
    EXPECT_CHECK(CheckPhonesPresent(Facts(), Devices()), CheckVerdict::Ok,
                 "/dev/ttyACM0 (04e8:1234, cdc_acm, USB 1-1.2): download interface of model "
                 "KTR-Z35 (link: tty); other USB ttys, left alone: /dev/ttyUSB0 (1a86:7523");

    // The adapter alone gives a warning, but it is still named with its ids, because it could be a
    // phone that devices.ini does not describe yet.
    m_ttys = {Tty("/dev/ttyUSB0", "1a86", "7523")};
    EXPECT_CHECK(CheckPhonesPresent(Facts(), Devices()), CheckVerdict::Warn,
                 "no phone present: connect one in download mode and run doctor again; USB ttys "
                 "that are no phone model: /dev/ttyUSB0 (1a86:7523, cdc_acm, USB 1-1.2) (if one "
                 "is the phone, add its ids to devices.ini)");
    m_ttys.clear();
    EXPECT_CHECK(CheckPhonesPresent(Facts(), Devices()), CheckVerdict::Warn, "no phone present");
}

// The model KTR-Z35 reached through usbfs, its download interface a USB device
// with no tty in the socket 1-1.3.
class UsbfsChecks : public Checks {
protected:
    void SetUp() override {
        // The base must run first: it sets up the rest of the machine, and the lines below then
        // replace what differs.
        Checks::SetUp();
        m_host.Write("/etc/group", "root:x:0:\ndialout:x:20:\nplugdev:x:46:\nann:x:1000:\n");
        m_host.Write("/etc/orvane/devices.ini",
                     "[ktr]\nname = KTR-Z35\nvendor = 04e8\ndownload = 1234\nmodem = 5678\n"
                     "download_link = usb\n"
                     "[other]\nvendor = 1111\ndownload = 2222\nmodem = 3333\n");
        // The base wrote rules for a model reached by tty. They must be generated again now that
        // devices.ini says usb, or the access to the USB device would be missing.
        InstallRules();
        // The base's download tty goes, so the phone exists only as a USB device.
        m_ttys.clear();
        m_usb = {Device(kNode, "1234")};
    }
    static UsbDeviceInfo Device(const std::string& node, const std::string& product) {
        UsbDeviceInfo device;
        device.devnode = node;
        device.usbPath = "1-1.3";
        device.vendorId = "04e8";
        device.productId = product;
        return device;
    }
    static constexpr char kNode[] = "/dev/bus/usb/001/005";
};

TEST_F(UsbfsChecks, ASetUpMachineHasNothingThatBlocks) {
    for (const CheckResult& r : RunSetupChecks(Facts())) {
        EXPECT_EQ(r.verdict, CheckVerdict::Ok) << FormatCheck(r);
    }
}

TEST_F(UsbfsChecks, TheUsbfsNodesOfThePhonesPresentMustOpen) {
    EXPECT_CHECK(CheckUsbfsAccess(Facts(), Devices()), CheckVerdict::Ok,
                 "this user may open /dev/bus/usb/001/005");
    // A phone without a tty is no fault for the tty check, which simply has nothing to try.
    EXPECT_CHECK(CheckTtyAccess(Facts(), Devices()), CheckVerdict::Ok,
                 "no phone tty present to check");

    m_host.Write(kNode, "");
    m_access = [](const std::string& node) { return node == kNode ? EACCES : 0; };
    EXPECT_CHECK(CheckUsbfsAccess(Facts(), Devices()), CheckVerdict::Fail,
                 "permission denied on /dev/bus/usb/001/005");

    // The download tty a kernel driver made is left unused, so not checked.
    m_ttys = {Tty("/dev/ttyACM0", "04e8", "1234")};
    // Puts the tty in the same socket as the USB device, so the two entries describe one phone.
    m_ttys[0].usbPath = "1-1.3";
    // The reverse of the access above: only the usbfs node opens. If the tty check tried the
    // download tty it would fail, so Ok shows that it was skipped.
    m_access = [](const std::string& node) { return node == kNode ? 0 : EACCES; };
    EXPECT_CHECK(CheckTtyAccess(Facts(), Devices()), CheckVerdict::Ok,
                 "no phone tty present to check");

    m_usb.clear();
    EXPECT_CHECK(CheckUsbfsAccess(Facts(), Devices()), CheckVerdict::Ok,
                 "no phone reached through usbfs present to check");
    // These models have no download_link and are reached by tty, so the USB device present is not
    // tried at all. The message differs from the one for a usbfs model that is not connected.
    m_host.Write("/etc/orvane/devices.ini", kModels);
    m_usb = {Device(kNode, "1234")};
    EXPECT_CHECK(CheckUsbfsAccess(Facts(), Devices()), CheckVerdict::Ok,
                 "no phone model is reached through usbfs");
}

TEST_F(UsbfsChecks, RulesMustGiveAccessToTheUsbDevice) {
    EXPECT_CHECK(CheckUdevRules(Facts(), Devices()), CheckVerdict::Ok, "every phone model");
    // Rules written while the model was a tty model cover its ttys only.
    DevicesIni asTty = Devices();
    // Changes only this copy. Devices() still reads usb from the file, so the installed rules and
    // the configured link disagree.
    asTty.models[0].downloadLink = DownloadLinkKind::Tty;
    m_host.Write("/etc/udev/rules.d/60-orvane.rules", UdevRulesText(asTty.models));
    EXPECT_CHECK(CheckUdevRules(Facts(), Devices()), CheckVerdict::Fail,
                 "no rule gives access to KTR-Z35's download interface through usbfs "
                 "(04e8:1234); install them");
    // Without rules stock udev leaves a usbfs node root's alone (root:root
    // 0664): no group reaches it, plugdev included.
    m_host.user.groups.push_back(46);
    // Dialout helps with ttys only. In the base fixture that membership lowers the verdict to
    // Warn; here the download interface is out of its reach and the failure stays.
    m_host.user.groups.push_back(20);
    EXPECT_CHECK(CheckUdevRules(Facts(), Devices()), CheckVerdict::Fail, "through usbfs");
    // Without any rules the modem port, which is a tty, is reported as well.
    RemoveRules();
    EXPECT_CHECK(CheckUdevRules(Facts(), Devices()), CheckVerdict::Fail, "modem port");
    // Root can open the usbfs node too, so for root the missing rules are only a warning.
    m_host.user = HostUser{0, "root", {0}};
    EXPECT_CHECK(CheckUdevRules(Facts(), Devices()), CheckVerdict::Warn,
                 "(root opens them meanwhile)");
}

TEST_F(UsbfsChecks, PhonesPresentWithTheLinkEachUses) {
    EXPECT_CHECK(CheckPhonesPresent(Facts(), Devices()), CheckVerdict::Ok,
                 "/dev/bus/usb/001/005 (04e8:1234, USB 1-1.3): download interface of model "
                 "KTR-Z35 (link: usb)");
    // The USB device is still present at 1-1.3, and this tty is its download interface as seen by
    // a kernel driver. The phone is listed by the tty, with a note that the link does not use it.
    m_ttys = {Tty("/dev/ttyACM0", "04e8", "1234")};
    m_ttys[0].usbPath = "1-1.3";
    EXPECT_CHECK(CheckPhonesPresent(Facts(), Devices()), CheckVerdict::Ok,
                 "/dev/ttyACM0 (04e8:1234, cdc_acm, USB 1-1.3): download interface of model "
                 "KTR-Z35 (link: unused (usb link))");

    // A tty model's face with no tty of its own: what to do about it.
    m_host.Write("/etc/orvane/devices.ini", kModels);
    // The model now expects a tty and has none, while the USB device shows that the phone is
    // connected. So the advice is to change the link, not to connect a phone.
    m_ttys.clear();
    EXPECT_CHECK(CheckPhonesPresent(Facts(), Devices()), CheckVerdict::Warn,
                 "/dev/bus/usb/001/005 (04e8:1234, USB 1-1.3): download interface of model "
                 "KTR-Z35 has no tty (no kernel driver made one); set download_link = usb (or "
                 "auto) for the model in devices.ini to reach it through usbfs");
    // The modem port gets a different text: the missing serial driver is named as the cause.
    m_usb = {Device(kNode, "5678")};
    EXPECT_CHECK(CheckPhonesPresent(Facts(), Devices()), CheckVerdict::Warn,
                 "modem port of model KTR-Z35 has no tty: no serial driver");
    // A hub's ids match no model, so it must not be taken for a phone that lacks a tty.
    UsbDeviceInfo hub = Device("/dev/bus/usb/001/001", "0002");
    hub.vendorId = "1d6b";
    m_usb = {hub};
    EXPECT_CHECK(CheckPhonesPresent(Facts(), Devices()), CheckVerdict::Warn, "no phone present");
}

}  // namespace
