// orvane-cli station against virtual phones: eight phones in one run, a run with
// a failure, the time bound, Ctrl-C and wrong command lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/station/CliFlashRig.h"
#include "image/Package.h"
#include "phonesim/PhoneSim.h"
#include "station/StationLock.h"
#include "support/Files.h"
#include "support/GatedClock.h"
#include "support/ImageSet.h"
#include "support/Pattern.h"
#include "support/WaitFor.h"

namespace {

CliRun Station(std::vector<std::string> args) { return RunCommand("station", std::move(args)); }

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

struct CliStation : CliFlashRig {
    // Phone `i` at entry i, COM 3 + i, in socket 1-1.<i + 1>.
    PhoneSimConfig Phone(unsigned i, IClock* clock = nullptr) {
        PhoneSimConfig cfg = images.Phone(rig.busDir);
        cfg.interfaceIndex = i;
        cfg.comPort = static_cast<int>(3 + i);
        cfg.usbPath = Socket(i);
        cfg.clock = clock ? clock : &phoneClock;
        return cfg;
    }
    static std::string Socket(unsigned i) { return "1-1." + std::to_string(i + 1); }
    std::vector<std::string> Args(std::vector<std::string> more) {
        std::vector<std::string> args = {"--bus", rig.busDir,        "--eboot", rig.Path("e.nb0"),
                                         "--pda", rig.Path("p.bin"), "--phone", rig.Path("m.bin")};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    FakeClock phoneClock;
};

// Eight phones, plugged together, each written on its own slot; every phone's
// checks pass and the summary lists each completed.
TEST_F(CliStation, EightPhonesInOneRun) {
    std::vector<std::unique_ptr<PhoneSim>> phones;
    for (unsigned i = 0; i < 8; ++i) {
        PhoneSimConfig cfg = Phone(i);
        cfg.expectEfsClear = true;
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        ASSERT_TRUE(phones.back()->Start()) << phones.back()->Error();
    }
    const CliRun r = Station(Args({"--efs-clear", "--count", "8", "--timeout", "150"}));
    EXPECT_EQ(r.rc, CLI_OK) << r.err << r.out;
    EXPECT_NE(r.out.find("summary: 8 phones\n"), std::string::npos) << r.out;
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(Socket(i));
        EXPECT_EQ(Count(r.out, "  " + Socket(i) + "  completed  -  "), 1) << r.out;
        ASSERT_TRUE(phones[i]->Wait(TEST_WAIT_MS));
        EXPECT_TRUE(phones[i]->Report().Passed()) << phones[i]->Report().Summary();
    }
    EXPECT_NE(r.out.find("All Data will be deleted."), std::string::npos) << "the EFS warning";
}

// One phone of two refuses a block: its line says so, the other completes, and
// the command ends with 1.
TEST_F(CliStation, APhoneThatFailsMakesTheExitStatusOne) {
    PhoneSimConfig bad = Phone(0);
    bad.faults.nakAt = {{SimStep::Block, 2}};
    PhoneSim failing(bad);
    PhoneSim good(Phone(1));
    ASSERT_TRUE(failing.Start()) << failing.Error();
    ASSERT_TRUE(good.Start()) << good.Error();
    const CliRun r = Station(Args({"--count", "2", "--timeout", "150"}));
    EXPECT_EQ(r.rc, CLI_FAILED) << r.err << r.out;
    EXPECT_EQ(Count(r.out, "  1-1.1  failed  block refused  "), 1) << r.out;
    EXPECT_EQ(Count(r.out, "  1-1.2  completed  -  "), 1) << r.out;
    ASSERT_TRUE(good.Wait(TEST_WAIT_MS));
    EXPECT_TRUE(good.Report().Passed()) << good.Report().Summary();
}

// At the time bound, with no time to drain, a phone still waiting for its port
// ends timed out; without any phone the run ends with 1 too.
TEST_F(CliStation, TimeBound) {
    {
        GatedClock gate;
        PhoneSim phone(Phone(0, &gate));
        ASSERT_TRUE(phone.Start()) << phone.Error();
        const CliRun r = Station(Args({"--timeout", "8", "--drain", "0"}));
        EXPECT_EQ(r.rc, CLI_FAILED) << r.err << r.out;
        EXPECT_NE(r.err.find("station: time bound of 8 s passed"), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.out, "  1-1.1  timed out  time bound passed  "), 1) << r.out;
        gate.Open();
    }
    const CliRun none = Station(Args({"--timeout", "1"}));
    EXPECT_EQ(none.rc, CLI_FAILED) << none.err;
    EXPECT_NE(none.out.find("summary: 0 phones\n"), std::string::npos) << none.out;
}

// Ctrl-C twice while a phone is written (the first lets it finish, the second
// stops it): its links close (the phone sees the host go), the command ends
// with 130.
TEST_F(CliStation, InterruptEndsWith130) {
    PhoneSimConfig cfg = Phone(0);
    cfg.faults.silentFrom = FaultPoint{SimStep::OsRequest, 2};
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    // A Ctrl-C that comes after the command has ended finds this test's own
    // harmless handler.
    struct sigaction harmless {}, old {};
    harmless.sa_handler = [](int) {};
    sigemptyset(&harmless.sa_mask);
    sigaction(SIGINT, &harmless, &old);
    std::atomic<bool> ended{false};
    std::thread ctrlC([&] {
        WaitFor([&] { return phone.Report().os.received > 0; }, TEST_WAIT_MS * 6, 10);
        // Two signals sent at once may arrive as one: Ctrl-C again until it ends.
        for (int i = 0; i < 100 && !ended; ++i) {
            kill(getpid(), SIGINT);
            WaitFor([&] { return ended.load(); }, 200, 10);
        }
    });
    const CliRun r = Station(Args({}));
    ended = true;
    ctrlC.join();
    sigaction(SIGINT, &old, nullptr);
    EXPECT_EQ(r.rc, 130) << r.err;
    EXPECT_NE(r.err.find("station: interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.out, "  1-1.1  interrupted  stopped  "), 1) << r.out;
    ASSERT_TRUE(phone.Wait(TEST_WAIT_MS));
    EXPECT_EQ(phone.Report().ending, "host closed") << phone.Report().Summary();
}

// The user upgrader's package for every phone: its phases clear and restore
// their selection per run, so a phone that arrives while another is between
// its EBOOT image and its end is still written all three images.
TEST_F(CliStation, UpgraderPackageWritesEachPhoneWhole) {
    WriteBytes(rig.Path("upgrader"), Pattern(4000, 7));
    ASSERT_TRUE(WritePackage(ImageSet::PackageIn(rig.dir, "upgrader"), rig.Path("release")).bOk);
    GatedClock gate;  // the first phone waits for its port until the second is written
    PhoneSim first(Phone(0, &gate));
    ASSERT_TRUE(first.Start()) << first.Error();
    PhoneSim second(Phone(1));
    std::thread plug([&] {
        WaitFor([&] { return gate.Held(); }, TEST_WAIT_MS * 6, 10);
        second.Start();
        WaitFor([&] { return second.Wait(0); }, TEST_WAIT_MS * 24, 10);
        gate.Open();
    });
    const CliRun r = Station({"--bus", rig.busDir, "--upgrader", rig.Path("release"), "--count",
                              "2", "--timeout", "150"});
    plug.join();
    EXPECT_EQ(r.rc, CLI_OK) << r.err << r.out;
    for (PhoneSim* phone : {&first, &second}) {
        ASSERT_TRUE(phone->Wait(TEST_WAIT_MS));
        EXPECT_TRUE(phone->Report().Passed()) << phone->Report().Summary();
        EXPECT_TRUE(phone->Report().eboot.complete);
    }
}

// A second station is refused a bus another one watches, and a results file
// another one writes, before it takes a phone or writes a line.
TEST_F(CliStation, OneStationABusAndAResultsFile) {
    PhoneSim phone(Phone(0));
    ASSERT_TRUE(phone.Start()) << phone.Error();
    const std::string results = rig.Path("results.jsonl");
    {
        CStationLock first;
        ASSERT_EQ(first.Hold(rig.busDir + "/."), CStationLock::Result::Held) << first.Path();
        const CliRun r = Station(Args({"--results", results, "--count", "1", "--timeout", "5"}));
        EXPECT_EQ(r.rc, CLI_FAILED);
        EXPECT_NE(r.err.find("another station already writes the phones of this bus"),
                  std::string::npos)
            << r.err;
        CStationLock second;
        EXPECT_EQ(second.Hold(rig.busDir), CStationLock::Result::HeldByOther);
    }
    EXPECT_EQ(phone.Report().eboot.received, 0u) << "the phone was left to the first station";
    EXPECT_FALSE(std::filesystem::exists(results));

    const int writer = ::open(results.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    const CliRun refused = Station(Args({"--results", results, "--count", "1", "--timeout", "5"}));
    EXPECT_EQ(refused.rc, CLI_FAILED);
    EXPECT_NE(refused.err.find("another station is writing it"), std::string::npos) << refused.err;
    EXPECT_EQ(phone.Report().eboot.received, 0u);
    ::close(writer);

    const CliRun alone = Station(Args({"--results", results, "--count", "1", "--timeout", "100"}));
    EXPECT_EQ(alone.rc, CLI_OK) << alone.err;
    EXPECT_TRUE(phone.Wait(TEST_WAIT_MS));
}

// A phone that sits in its modem mode on a socket of the bench when the
// station starts (an earlier station ended while writing it) is said; a port
// on a socket the bench does not know is left alone.
TEST_F(CliStation, APhoneInItsModemModeAtTheStartIsSaid) {
    std::filesystem::create_directories(rig.busDir + "/ports");
    std::filesystem::create_directories(rig.busDir + "/usbpath/ports");
    for (const auto& [com, socket] : {std::pair{"COM5", "1-1.2"}, std::pair{"COM6", "1-1.7"}}) {
        std::ofstream(rig.busDir + "/ports/" + com) << "";
        std::ofstream(rig.busDir + "/usbpath/ports/" + com) << socket << "\n";
    }
    std::ofstream(rig.Path("ports.ini")) << "[ports]\n1-1.1 = A1\n1-1.2 = A2\n";
    const CliRun r = Station(Args({"--ports", rig.Path("ports.ini"), "--timeout", "1"}));
    EXPECT_EQ(r.rc, CLI_FAILED) << "no phone was written";
    EXPECT_EQ(Count(r.out, "phone on A2 is in its modem download mode: reconnect it in download mode"),
              1)
        << r.out;
    EXPECT_EQ(r.out.find("1-1.7"), std::string::npos) << r.out;
}

TEST_F(CliStation, WrongCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {{"--phones", "9"}, "--phones wants 1 to 8"},
        {{"--phones", "0"}, "--phones wants 1 to 8"},
        {{"--count", "x"}, "--count wants"},
        {{"--timeout", "0"}, "--timeout wants"},
        {{"--suspect-after", "0"}, "--suspect-after wants"},
        {{"--suspect-after", "1001"}, "--suspect-after wants"},
        {{"--image", "x.img"}, "--phone and --image exclude each other"},
        {{"file"}, "takes no file argument"},
    };
    for (const Case& c : cases) {
        const CliRun r = Station(Args(c.args));
        EXPECT_EQ(r.rc, CLI_USAGE) << c.text;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    const CliRun none = Station({"--bus", rig.busDir});
    EXPECT_EQ(none.rc, CLI_USAGE);
    EXPECT_NE(none.err.find("station: no image given"), std::string::npos) << none.err;
}

}  // namespace
