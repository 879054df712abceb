// The README's "Using a real phone", step by step, with the virtual phone's
// faces as the testbed's USB devices: the user finds the download interface's
// ids with `orvane-cli devices`, writes them into ~/.config/orvane/devices.ini
// without the modem's (which show only after a hand-over), takes the rules
// from `orvane-cli udev-rules`, asks `orvane-cli doctor`, and flashes: Orvane
// hands the phone over, finds its modem port on its socket and says its ids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "device/DeviceRig.h"
#include "devices/DevicesIni.h"
#include "setup/SetupChecks.h"
#include "setup/UdevRules.h"
#include "support/Files.h"
#include "support/WaitFor.h"

namespace {

std::string Shown(ChildProcess& p) { return "stdout:\n" + p.Out() + "\nstderr:\n" + p.Err(); }

// A row of `orvane-cli devices` (or of its --watch, after "arrived" or "removed").
struct DeviceRow {
    std::string node, ids, driver, usbPath, role, link;
};

// The row of `node` in the command's output; the last one when it shows several.
std::optional<DeviceRow> RowOf(const std::string& output, const std::string& node) {
    std::optional<DeviceRow> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        DeviceRow row;
        cells >> row.node;
        if (row.node == "arrived" || row.node == "removed") cells >> row.node;
        cells >> row.ids >> row.driver >> row.usbPath;
        // The role has words of its own; two spaces or more part it from the link.
        std::string rest;
        std::getline(cells >> std::ws, rest);
        const std::size_t gap = rest.rfind("  ");
        if (gap != std::string::npos) {
            row.role = rest.substr(0, rest.find_last_not_of(' ', gap) + 1);
            row.link = rest.substr(rest.find_first_not_of(' ', gap));
        }
        if (row.node == node) found = row;
    }
    return found;
}

// The product id of a row's vendor:product.
std::string Product(const DeviceRow& row) { return row.ids.substr(row.ids.find(':') + 1); }

struct ReadmePath : testing::Test {
    // The user's shell: the programs under the testbed, ORVANE_BUS unset, and a
    // home of its own whose ~/.config holds no devices.ini yet.
    ChildOptions Shell() const {
        ChildOptions options = rig.UnderTestbed();
        std::erase_if(options.setEnv,
                      [](const std::string& v) { return v.rfind("ORVANE_DEVICES=", 0) == 0; });
        options.setEnv.push_back("HOME=" + home.Path());
        options.unsetEnv.insert(options.unsetEnv.end(), {"ORVANE_DEVICES", "XDG_CONFIG_HOME"});
        return options;
    }
    // The command's output once it has ended, which it must with status 0.
    std::string Run(const std::vector<std::string>& args) const {
        ChildProcess program(ORVANE_CLI_EXE, args, Shell());
        EXPECT_EQ(program.Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(program);
        return program.Out();
    }
    // A face of the phone plugged in with nothing serving it, as a phone that
    // sits in its download mode; returns its node.
    std::string PlugIdle(SimFace face) {
        std::string error;
        master = rig.phone.Plug(face, error);
        EXPECT_GE(master, 0) << error;
        return rig.phone.Node(face);
    }
    void UnplugIdle(SimFace face) {
        rig.phone.Unplug(face);
        ::close(master);
        master = -1;
    }
    void TearDown() override {
        if (master >= 0) ::close(master);
    }

    DeviceRig rig;
    TempDir home{"orvane-home"};
    int master = -1;
};

TEST_F(ReadmePath, FromTheIdsToAFlashedPhone) {
    // 2. The phone in its download mode: `orvane-cli devices` shows its
    // download interface, of no model yet.
    const std::string download = PlugIdle(SimFace::Download);
    std::optional<DeviceRow> shown = RowOf(Run({"devices"}), download);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->role, "other");
    EXPECT_EQ(shown->link, "-");
    const DeviceRow downloadRow = *shown;
    const std::string vendor = downloadRow.ids.substr(0, downloadRow.ids.find(':'));
    EXPECT_EQ(downloadRow.ids, rig.ids.vendor + ":" + rig.ids.download);

    // 3. The model in ~/.config/orvane/devices.ini, without `modem`: the modem
    // face shows only after a hand-over, which takes a model.
    const std::string ini = home / ".config/orvane/devices.ini";
    std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
    const std::string section = "[ktr-z35]\nname = KTR-Z35\nvendor = " + vendor +
                                "\ndownload = " + Product(downloadRow) + "\n";
    ASSERT_TRUE(WriteBytes(ini, {section.begin(), section.end()}));
    shown = RowOf(Run({"devices"}), download);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->role, "download interface of model KTR-Z35");
    EXPECT_EQ(shown->link, "tty");

    // 4. The rules, installed here below a root of the test's own (the real
    // /etc is out of reach): doctor's rule checks find the download face given
    // to the user at the seat and kept from ModemManager, even for a user
    // outside dialout.
    const std::string rules = Run({"udev-rules"});
    TempDir root{"orvane-root"};
    const std::string installed = root / ("etc/udev/rules.d/" + std::string(kUdevRulesFileName));
    std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
    ASSERT_TRUE(WriteBytes(installed, {rules.begin(), rules.end()}));
    std::filesystem::create_directories(root / "proc/4242");
    const std::string comm = "ModemManager\n";
    ASSERT_TRUE(WriteBytes(root / "proc/4242/comm", {comm.begin(), comm.end()}));
    const HostEnv machine(root.Path(), {{"ORVANE_DEVICES", ini}}, HostUser{1000, "ann", {1000}});
    const SetupFacts facts{machine, {}, "", nullptr, {}};
    const DevicesIni devices = LoadDevicesIni(machine);
    const CheckResult ruleCheck = CheckUdevRules(facts, devices);
    EXPECT_EQ(ruleCheck.verdict, CheckVerdict::Ok) << rules << FormatCheck(ruleCheck);
    const CheckResult modemManagerCheck = CheckModemManager(facts, devices);
    EXPECT_EQ(modemManagerCheck.verdict, CheckVerdict::Ok)
        << rules << FormatCheck(modemManagerCheck);
    const FaceRules anyModemTty = RulesFor(SplitRules(kUdevRulesFileName, rules),
                                           static_cast<std::uint16_t>(std::stoi(vendor, nullptr, 16)),
                                           static_cast<std::uint16_t>(std::stoi(rig.ids.modem, nullptr, 16)),
                                           "tty");
    EXPECT_TRUE(anyModemTty.seatAccess && anyModemTty.modemManagerIgnores)
        << "until its ids are known, the modem tty has the vendor's rule\n"
        << rules;

    // 5. doctor with the phone connected in its download mode: nothing blocks
    // a flash but the rules this test cannot install where doctor reads them.
    ChildProcess doctor(ORVANE_CLI_EXE, {"doctor"}, Shell());
    const std::optional<int> doctorStatus = doctor.Wait(DEVICE_RUN_BOUND_MS);
    const std::string report = doctor.Out();
    EXPECT_NE(report.find("ok   devices.ini: " + ini + ": KTR-Z35 (vendor " + vendor),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("ok   access: this user may open " + download), std::string::npos)
        << report;
    EXPECT_NE(report.find("ok   phones: " + download), std::string::npos) << report;
    EXPECT_NE(report.find("download interface of model KTR-Z35"), std::string::npos) << report;
    bool failed = false;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("fail", 0) != 0) continue;
        failed = true;
        EXPECT_EQ(line.rfind("fail udev rules: ", 0), 0u) << report;
    }
    EXPECT_EQ(doctorStatus, failed ? 1 : 0) << Shown(doctor);
    UnplugIdle(SimFace::Download);

    // 6. The flash, the phone connected again in its download mode; Orvane
    // hands it over and takes the tty that comes on its socket as its modem
    // port, and says its ids; `devices --watch` says them too.
    ChildProcess watch(ORVANE_CLI_EXE,
                       {"devices", "--watch", "--timeout",
                        std::to_string(DEVICE_RUN_BOUND_MS / 1000)},
                       Shell());
    ASSERT_TRUE(WaitFor([&] { return !watch.Out().empty(); }))  // watching
        << Shown(watch);
    ChildProcess flash(ORVANE_CLI_EXE,
                       {"flash", "--eboot", rig.Path("e.nb0"), "--pda", rig.Path("p.bin"),
                        "--phone", rig.Path("m.bin")},
                       Shell());
    ASSERT_TRUE(rig.ProgramWatches()) << Shown(flash);
    PhoneSim sim(rig.Phone());
    ASSERT_TRUE(sim.Start()) << sim.Error();
    EXPECT_EQ(flash.Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(flash);
    EXPECT_NE(flash.Out().find("Download completed!!"), std::string::npos) << Shown(flash);
    ASSERT_TRUE(sim.Wait(DEVICE_RUN_BOUND_MS));
    EXPECT_TRUE(sim.Report().Passed()) << sim.Report().Summary();
    const std::string said = "modem port of model KTR-Z35: ids " + vendor + ":" + rig.ids.modem +
                             " (add `modem = " + rig.ids.modem + "` to devices.ini)";
    EXPECT_NE(flash.Err().find("flash: " + said + "\n"), std::string::npos) << Shown(flash);
    EXPECT_NE(flash.Out().find(said), std::string::npos) << "in the log too\n" << Shown(flash);
    ASSERT_TRUE(WaitFor([&] { return watch.Out().find(said) != std::string::npos; }))
        << Shown(watch);
    watch.Kill();
}

}  // namespace
