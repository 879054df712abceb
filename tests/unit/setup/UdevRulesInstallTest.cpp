/*
 * Runs InstallUdevRules against a fake machine and a runner that only notes the commands, so
 * neither the real /etc nor the real udev is touched. Each test writes devices.ini and whatever
 * already stands at the rules path, installs, and then checks three things together: the result's
 * flags and text, the file on disk and the commands in order. The order matters throughout, as the
 * file has to be in place before udev reloads, and the reload has to succeed before devices are
 * triggered.
 */
#include "setup/UdevRulesInstall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "setup/UdevRules.h"
#include "support/FakeHost.h"
#include "support/Files.h"

namespace {

// Records what would have been run; answers with `status`.
struct RecordingRunner final : ICommandRunner {
    // A command is noted before its status is returned, so a failing one still appears in `ran`.
    // All commands in a test get the same status.
    int Run(const std::vector<std::string>& argv) override {
        ran.push_back(argv);
        return status;
    }
    std::vector<std::vector<std::string>> ran;
    int status = 0;
};

struct RulesInstallTest : testing::Test {
    // The variable sends the loader to the devices.ini inside the fake tree.
    RulesInstallTest() { host.vars["ORVANE_DEVICES"] = host.Path("/etc/orvane/devices.ini"); }
    // Reads the file anew on each call, so a test may rewrite devices.ini between two installs.
    DevicesIni Devices() const { return LoadDevicesIni(host.Env()); }
    std::string Rules() const { return host.Path("/etc/udev/rules.d/60-orvane.rules"); }
    std::string Installed() const { return ReadText(Rules()); }
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(host.Path("/etc/udev/rules.d"))) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    FakeHost host;
    RecordingRunner runner;
};

TEST_F(RulesInstallTest, WritesTheModelsRulesInPlaceThenReloadsAndTriggersTheirDevices) {
    host.Write("/etc/orvane/devices.ini",
               "[a]\nvendor=04e8\ndownload=1234\nmodem=5678\n[b]\nvendor=04e8\ndownload=2222\n");
    // An older file is there already, so this covers replacing one and not just creating it.
    host.Write("/etc/udev/rules.d/60-orvane.rules", "# the rules of before\n");
    const RulesInstall result = InstallUdevRules(host.Env(), Devices(), runner);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.written && result.reloaded);
    EXPECT_EQ(result.path, Rules());
    EXPECT_EQ(Installed(), UdevRulesText(Devices().models));
    struct stat st{};
    ASSERT_EQ(::stat(Rules().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"60-orvane.rules"}) << "no temporary left";
    EXPECT_EQ(result.said.front(), "wrote " + Rules() + " for 2 models of " +
                                       host.Path("/etc/orvane/devices.ini"));
    // Both models have vendor 04e8, so each subsystem is triggered once for the vendor and not
    // once per model: one reload and two triggers.
    const std::vector<std::vector<std::string>> expected = {
        {"udevadm", "control", "--reload"},
        {"udevadm", "trigger", "--subsystem-match=usb", "--attr-match=idVendor=04e8"},
        {"udevadm", "trigger", "--subsystem-match=tty", "--property-match=ID_VENDOR_ID=04e8"}};
    EXPECT_EQ(runner.ran, expected);
}

TEST_F(RulesInstallTest, WithoutAModelNothingIsWrittenAndNothingRun) {
    const std::string before = "# the user's own rules\n";
    host.Write("/etc/udev/rules.d/60-orvane.rules", before);
    // Three ways to have no usable model: no file at all, a file with only a comment, and a
    // section without product ids. The empty text has to come first, because it skips the write
    // and relies on no earlier pass having made the file.
    for (const char* ini : {"", "; nothing yet\n", "[a]\nvendor=04e8\n"}) {
        SCOPED_TRACE(ini);
        if (*ini != '\0') host.Write("/etc/orvane/devices.ini", ini);
        const RulesInstall result = InstallUdevRules(host.Env(), Devices(), runner);
        EXPECT_FALSE(result.written);
        EXPECT_NE(result.error.find("nothing written"), std::string::npos) << result.error;
        // The user's own rules must survive byte for byte when the install gives up.
        EXPECT_EQ(Installed(), before);
        EXPECT_TRUE(runner.ran.empty());
    }
}

TEST_F(RulesInstallTest, APathThatIsNoRegularFileOrAFailedReloadIsSaid) {
    host.Write("/etc/orvane/devices.ini", "[a]\nvendor=04e8\ndownload=1234\nmodem=5678\n");
    // A folder standing at the rules file's path makes the write impossible; it is removed again
    // below so that the second half can succeed in writing.
    std::filesystem::create_directories(Rules());
    RulesInstall result = InstallUdevRules(host.Env(), Devices(), runner);
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.error.find("is not a regular file"), std::string::npos) << result.error;
    EXPECT_TRUE(runner.ran.empty());
    std::filesystem::remove(Rules());

    // Now the file is written but the reload fails, so `written` and `reloaded` differ and the
    // message says which half is done.
    runner.status = 3;
    result = InstallUdevRules(host.Env(), Devices(), runner);
    EXPECT_TRUE(result.written);
    EXPECT_FALSE(result.reloaded);
    EXPECT_EQ(result.error,
              "`udevadm control --reload` failed (status 3); the rules are in place, run it "
              "again by hand");
    EXPECT_EQ(runner.ran.size(), 1u) << "nothing is triggered on rules udev did not read";
}

}  // namespace
