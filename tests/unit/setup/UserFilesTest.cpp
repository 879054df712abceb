// Where a user's files go outside the working folder (state and configuration
// folders), the run logs kept there, and the set-up notices a window shows at
// start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/DevicesIni.h"
#include "platform/RunLogArchive.h"
#include "platform/UserFolders.h"
#include "setup/StartupNotices.h"
#include "setup/UdevRules.h"
#include "support/FakeHost.h"
#include "support/TempDir.h"

namespace {

// The variables are handed over by the caller, so the HOME and XDG settings of whoever runs the
// tests play no part.
HostEnv Env(std::map<std::string, std::string> vars) {
    return HostEnv("", std::move(vars), HostUser{1000, "ann", {1000}});
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory iterator gives entries in no fixed order; sorting is what lets a test speak of
    // the first and last name.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(UserFolders, XdgVariablesOrTheirPlaceInHome) {
    struct Case {
        std::map<std::string, std::string> vars;
        std::string state, config;
    } cases[] = {
        {{{"HOME", "/home/ann"}}, "/home/ann/.local/state/orvane", "/home/ann/.config/orvane"},
        {{{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/s"}, {"XDG_CONFIG_HOME", "/c"}},
         "/s/orvane",
         "/c/orvane"},
        // A relative value is not a base directory: the variable is taken as unset.
        {{{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "state"}},
         "/home/ann/.local/state/orvane",
         "/home/ann/.config/orvane"},
        {{}, "", ""},
    };
    // Each case checks both folders, so setting one XDG variable is shown not to move the other.
    // With no HOME and no XDG variable both answers are empty.
    for (const Case& c : cases) {
        EXPECT_EQ(StateFolder(Env(c.vars)), c.state);
        EXPECT_EQ(ConfigFolder(Env(c.vars)), c.config);
    }
}

TEST(UserFolders, MakeFolderMakesTheParentsPrivateAndRefusesAFile) {
    TempDir dir("orvane-folders");
    std::string error;
    // Three levels are missing here, so the parents have to be made as well as the folder itself.
    const std::string deep = dir.Path() + "/a/b/orvane";
    ASSERT_TRUE(MakeFolder(deep, error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // owner_all is mode 0700, compared exactly: any bit for group or others on a created parent
    // fails the test.
    EXPECT_EQ(std::filesystem::status(dir.Path() + "/a").permissions(),
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(MakeFolder(deep, error)) << "already there";
    std::ofstream(dir.Path() + "/file") << "x";
    // Two ways a file can be in the way: at the wanted path itself, and as a parent of it.
    EXPECT_FALSE(MakeFolder(dir.Path() + "/file", error));
    EXPECT_FALSE(MakeFolder(dir.Path() + "/file/sub", error));
    EXPECT_FALSE(error.empty());
}

TEST(RunLogArchive, NamedByDateAndTimeAndOnlyTheNewestKept) {
    TempDir dir("orvane-runs");
    const std::string folder = dir.Path() + "/runs";
    std::string error;
    // 12:00:00 local time on 2026-12-15, then one run a second, two in the last second.
    struct tm local {};
    // struct tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 15;
    local.tm_hour = 12;
    // -1 lets mktime work out daylight saving time, so the hour stays 12 in the local zone.
    local.tm_isdst = -1;
    const std::time_t start = std::mktime(&local);
    const std::string first = SaveRunLog(folder, "run 0\n", start, error);
    EXPECT_EQ(first, folder + "/2026-12-15_12-00-00.log") << error;
    EXPECT_EQ(Read(first), "run 0\n");
    // The names expected below put RUN_LOGS_KEPT at 50: i runs from 1 to 53, which with run 0
    // makes 54 logs, one a second from 12:00:00 to 12:00:53.
    for (int i = 1; i < static_cast<int>(RUN_LOGS_KEPT) + 4; ++i) {
        ASSERT_FALSE(SaveRunLog(folder, "run " + std::to_string(i), start + i, error).empty())
            << error;
    }
    // The same second as the loop's last run (50 + 3 = 53), so the plain name is taken and the new
    // log gets the suffix _2.
    const std::time_t last = start + RUN_LOGS_KEPT + 3;
    const std::string again = SaveRunLog(folder, "same second", last, error);
    EXPECT_EQ(again, folder + "/2026-12-15_12-00-53_2.log");
    // Another file in the folder is neither counted nor removed.
    std::ofstream(folder + "/notes.txt") << "mine";

    const auto names = Names(folder);
    // 55 logs were saved and 50 stay, so the five oldest are gone; the extra entry is notes.txt.
    ASSERT_EQ(names.size(), RUN_LOGS_KEPT + 1);
    EXPECT_EQ(names.front(), "2026-12-15_12-00-05.log");  // runs 0 to 4 went
    // The suffixed log sorts after the plain one of its second because '.' comes before '_', so
    // name order is still age order here.
    EXPECT_EQ(names[RUN_LOGS_KEPT - 1], "2026-12-15_12-00-53_2.log");
    EXPECT_EQ(names.back(), "notes.txt");
    EXPECT_EQ(Read(again), "same second");
}

// The set-up a window says is missing at start-up, in the command line's words.
class Notices : public testing::Test {
protected:
    void SetUp() override {
        // HOME lies inside the fake tree, so a devices.ini in the real user's home cannot change
        // the notices.
        host.vars["HOME"] = host.Path("/home/ann");
        host.Write("/etc/group", "root:x:0:\ndialout:x:20:\nann:x:1000:\n");
    }
    FakeHost host;
};

TEST_F(Notices, EachMissingPieceIsSaidAndDoctorNamed) {
    // Nothing but the group file exists yet. The pieces are then added one at a time, and the list
    // shrinks from three notices to two to none.
    std::vector<std::string> notices = StartupNotices(host.Env(), "");
    // No devices.ini, no udev daemon (no rules to check without a model).
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], DevicesIniProblem(LoadDevicesIni(host.Env())));
    EXPECT_NE(notices[0].find("no devices.ini"), std::string::npos);
    EXPECT_NE(notices[1].find("no udev daemon"), std::string::npos);
    EXPECT_NE(notices[2].find("orvane-cli doctor"), std::string::npos);

    // An empty file at this path is enough for the daemon to count as running.
    host.Write("/run/udev/control", "");
    host.Write("/etc/orvane/devices.ini", "[ktr]\nvendor = 04e8\ndownload = 1234\nmodem = 5678\n");
    notices = StartupNotices(host.Env(), "");
    // What is left is the missing rule and the closing line that names doctor.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("no rule gives access"), std::string::npos) << notices[0];

    // The rules are made from the devices.ini just written, so their ids match its model. With
    // nothing missing the doctor line goes too.
    host.Write("/etc/udev/rules.d/60-orvane.rules",
               UdevRulesText(LoadDevicesIni(host.Env()).models));
    EXPECT_TRUE(StartupNotices(host.Env(), "").empty());
}

TEST_F(Notices, NoneOnTheVirtualBus) {
    // This host has no devices.ini and no daemon, which would otherwise give notices. The bus
    // silences them whether it comes as the argument or through ORVANE_BUS.
    EXPECT_TRUE(StartupNotices(host.Env(), "/tmp/bus").empty());
    host.vars["ORVANE_BUS"] = "/tmp/bus";
    EXPECT_TRUE(StartupNotices(host.Env(), "").empty());
}

}  // namespace
