// orvane-phonesim as a program: its options, and one run as a separate process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "PhoneSimFixture.h"
#include "phonesim/SimProgram.h"

// Handed to posix_spawn below, so that the program runs with the test's own environment.
extern char** environ;

namespace {

// One command line tail and whether the parser should take it; the test itself puts "--bus" in
// front.
struct ArgsCase {
    std::vector<std::string> args;
    bool ok;
};

class ArgsTest : public ::testing::TestWithParam<ArgsCase> {};

// The program's wait status once it has ended; -1, with it killed, when it
// did not end within the host's bound.
int WaitForExit(pid_t pid) {
    int status = -1;
    for (int waited = 0; waited < kHostWaitMs; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

}  // namespace

TEST_P(ArgsTest, AcceptsGoodAndRefusesBadOptions) {
    PhoneSimConfig cfg;
    bool help = false;
    std::string error;
    // The required option comes first, so that each case is judged on its own options. The good
    // cases show that a bus directory which does not exist is no reason to refuse.
    std::vector<std::string> args = {"--bus", "/nonexistent-bus"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_EQ(ParsePhoneSimArgs(args, cfg, help, error), GetParam().ok) << error;
    // The error text is part of the contract: empty after success, filled after every refusal.
    EXPECT_EQ(error.empty(), GetParam().ok);
}

// Several refused cases sit one step from a good one: "blocks:3" against "block:3", "--reply"
// without its value against "--reply 7f", port 0 against port 12.
INSTANTIATE_TEST_SUITE_P(
    Options, ArgsTest,
    ::testing::Values(
        ArgsCase{{"--com", "12", "--index", "1", "--runs", "0"}, true},
        ArgsCase{{"--nak", "block:3", "--nak", "jump:0:10", "--silent-from", "os-ack:5"}, true},
        ArgsCase{{"--split-requests", "7:2", "--type2-requests", "1"}, true},
        ArgsCase{{"--reply", "7f", "--os-requests", "0,1,1007,1008,1009"}, true},
        ArgsCase{{"--split-requests", "16"}, false}, ArgsCase{{"--nak", "blocks:3"}, false},
        ArgsCase{{"--com", "0"}, false}, ArgsCase{{"--eboot", "/nonexistent/eboot.nb0"}, false},
        ArgsCase{{"--reply"}, false}, ArgsCase{{"--frobnicate", "1"}, false}));

TEST(SimProgram, OptionsLandInTheConfig) {
    PhoneSimConfig cfg;
    bool help = false;
    std::string error;
    ASSERT_TRUE(ParsePhoneSimArgs(
        {"--bus", "b", "--com", "12", "--start", "modem", "--nak", "jump:1:10", "--unplug-at",
         "block:4", "--boot-update", "yes", "--hello-code", "15", "--os-requests", "4096,0"},
        cfg, help, error))
        << error;
    EXPECT_EQ(cfg.busDir, "b");
    EXPECT_EQ(cfg.comPort, 12);
    EXPECT_EQ(cfg.startIn, StartMode::Modem);
    ASSERT_EQ(cfg.faults.nakAt.size(), 1u);
    // For "jump:1:10" the tenth jump is still covered and the eleventh no longer is, which pins
    // the upper end of the range.
    EXPECT_TRUE(cfg.faults.nakAt[0].Covers(SimStep::Jump, 10));
    EXPECT_FALSE(cfg.faults.nakAt[0].Covers(SimStep::Jump, 11));
    ASSERT_TRUE(cfg.faults.unplugAt.has_value());
    EXPECT_TRUE(cfg.faults.unplugAt->Covers(SimStep::Block, 4));
    EXPECT_EQ(cfg.expectBootUpdate, true);
    // An option that was not given stays an empty optional, which is different from an expectation
    // of "no".
    EXPECT_FALSE(cfg.expectEfsClear.has_value());
    EXPECT_EQ(cfg.faults.helloCode, 15);
    EXPECT_EQ(cfg.osRequestSizes, (std::vector<DWORD>{4096, 0}));
    // Help is accepted without "--bus", although a normal run names one.
    ASSERT_TRUE(ParsePhoneSimArgs({"--help"}, cfg, help, error));
    EXPECT_TRUE(help);
    std::ostringstream text;
    PrintPhoneSimHelp(text);
    for (const char* opt : {"--bus", "--runs", "--once", "--silent-from", "--unplug-at", "--nak",
                            "--split-requests", "--slow", "--report", "--wire-log"}) {
        EXPECT_NE(text.str().find(opt), std::string::npos) << opt;
    }
}

// Runs the program on the fixture's bus; the scripted host flashes an EBOOT
// image it was given as a file; the program ends by itself after the run.
TEST_F(PhoneSimTest, ProgramServesOneRunAndWritesItsReport) {
    if (std::string(PHONESIM_BIN).empty()) GTEST_SKIP() << "orvane-phonesim is not built here";
    const Bytes eboot = Pattern(2100, 21);
    const std::string ebootPath = m_bus + "/eboot.nb0";
    std::ofstream(ebootPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(eboot.data()),
               static_cast<std::streamsize>(eboot.size()));
    const std::string report = m_bus + "/report.json";
    const std::string wire = m_bus + "/wire.log";
    std::vector<std::string> args = {PHONESIM_BIN, "--bus", m_bus,        "--eboot", ebootPath,
                                     "--report",   report,  "--wire-log", wire,      "--once"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, PHONESIM_BIN, nullptr, nullptr, argv.data(), environ), 0);

    HostPlan plan;
    plan.eboot = eboot;
    EXPECT_EQ(RunHost(plan), "done");

    const int status = WaitForExit(pid);
    if (status == -1) FAIL() << "orvane-phonesim did not end after its run";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(report);
    const std::string json((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(json.find("\"name\": \"EBOOT image\", \"passed\": true"), std::string::npos) << json;
    std::ifstream log(wire);
    std::string first;
    std::getline(log, first);
    EXPECT_NE(first.find("USB phone>host 12: 0A 00"), std::string::npos) << first;
}

// The README's road with a user upgrader: the phone serves one phone after the
// other; the host's last CODE block carries the package trailer that follows
// the image in its file, which is no part of the area. The run passes, and a
// stop while the phone waits for the next host fails nothing.
TEST_F(PhoneSimTest, ProgramPassesAnUpgraderRunAndAStopWhileWaiting) {
    if (std::string(PHONESIM_BIN).empty()) GTEST_SKIP() << "orvane-phonesim is not built here";
    const Bytes image = Pattern(kCodeStart + 1500, 31);
    const std::string imagePath = m_bus + "/m.bin";
    std::ofstream(imagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const std::string report = m_bus + "/report.json";
    const std::string said = m_bus + "/stdout.txt";
    std::vector<std::string> args = {PHONESIM_BIN, "--bus",  m_bus, "--start",  "modem", "--phone",
                                     imagePath,    "--runs", "0",   "--report", report};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t out;
    posix_spawn_file_actions_init(&out);
    posix_spawn_file_actions_addopen(&out, STDOUT_FILENO, said.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, PHONESIM_BIN, &out, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&out);

    HostPlan plan;
    plan.phone = image;
    plan.phoneTail = Pattern(88, 7);
    EXPECT_EQ(RunModemHost(plan), "done");
    // The report is written once the first run has ended; the next run then
    // waits for a host with its port there again.
    EXPECT_TRUE(WaitForEntry(report, kHostWaitMs));
    EXPECT_TRUE(WaitForEntry(PortPath(plan.comPort), kHostWaitMs));
    ::kill(pid, SIGTERM);

    const int status = WaitForExit(pid);
    if (status == -1) FAIL() << "orvane-phonesim did not end when stopped";
    std::ifstream in(said);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    EXPECT_NE(text.find("run 1: modem done"), std::string::npos) << text;
    EXPECT_NE(text.find("run 2: stopped while waiting for a host"), std::string::npos) << text;
    std::ifstream json(report);
    const std::string reported((std::istreambuf_iterator<char>(json)), {});
    EXPECT_NE(reported.find("\"name\": \"CODE area\", \"passed\": true"), std::string::npos)
        << reported;
}
