// orvane-cli flash on the real device path: libudev enumeration and monitor
// over a device testbed, the virtual phone's faces plugged in as USB devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/DeviceRig.h"
#include "phonesim/PhoneSim.h"
#include "support/OpenWatch.h"
#include "support/PlugServer.h"
#include "support/WaitFor.h"

namespace {

std::string Shown(ChildProcess& p) { return "stdout:\n" + p.Out() + "\nstderr:\n" + p.Err(); }

// The whole download with both options, the phone served by the orvane-phonesim
// program: its download interface arrives once the command watches, the boot
// loader takes EBOOT and PDA, hands over, and its modem port arrives in the
// same socket for PHONE.
void ExpectFlashesAPhoneThatArrivesWhileItWaits(DeviceRig& rig) {
    auto cli = rig.StartCliFlash({"--efs-clear", "--boot-update"});
    ASSERT_TRUE(rig.ProgramWatches()) << Shown(*cli);

    PlugServer server(rig.phone);
    ASSERT_TRUE(server.Ok());
    const std::string plugFd = std::to_string(server.ProgramEnd());
    ChildOptions simOptions;
    simOptions.unsetEnv = {"LD_PRELOAD", "UMOCKDEV_DIR", "ORVANE_BUS"};
    simOptions.inherit = {server.ProgramEnd()};
    ChildProcess sim(PHONESIM_EXE,
                     {"--plug-fd", plugFd, "--eboot", rig.Path("e.nb0"), "--os", rig.Path("p.bin"),
                      "--phone", rig.Path("m.bin"), "--boot-update", "yes", "--efs-clear", "yes"},
                     simOptions);
    server.ProgramStarted();

    EXPECT_EQ(cli->Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(*cli);
    EXPECT_NE(cli->Out().find("Download completed!!"), std::string::npos) << Shown(*cli);
    EXPECT_EQ(sim.Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(sim);
    EXPECT_EQ(rig.phone.Plugged(), (std::vector<std::string>{"download", "modem"}));
}

TEST(CliDevice, FlashesAPhoneThatArrivesWhileItWaits) {
    DeviceRig rig;
    ExpectFlashesAPhoneThatArrivesWhileItWaits(rig);
}

// The same with a model whose download interface has no tty: its bulk
// endpoints are driven through usbfs, the modem port is a tty as before.
TEST(CliDevice, FlashesAPhoneWhoseDownloadInterfaceIsReachedThroughUsbfs) {
    DeviceRig rig;
    rig.UseUsbfs();
    ExpectFlashesAPhoneThatArrivesWhileItWaits(rig);
}

}  // namespace

namespace {

// A phone already in its socket when the command starts is found: its download
// interface is taken at once, as on the virtual bus.
TEST(CliDevice, FindsAPhoneAlreadyPresent) {
    DeviceRig rig;
    PhoneSim sim(rig.Phone(true, true, false));
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ASSERT_TRUE(WaitFor([&] { return !sim.InterfaceEntry().empty(); })) << sim.Error();

    auto cli = rig.StartCliFlash({}, /*withPhone=*/false);
    EXPECT_EQ(cli->Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(*cli);
    EXPECT_NE(cli->Out().find("Download completed!!"), std::string::npos) << Shown(*cli);
    ASSERT_TRUE(sim.Wait(DEVICE_RUN_BOUND_MS));
    EXPECT_TRUE(sim.Report().Passed()) << sim.Report().Summary();
    EXPECT_EQ(sim.Report().ending, "complete");
}

// The phone unplugged in each phase: its download interface (or modem port)
// goes with its "remove" uevents and the command ends as it does when the
// phone leaves the virtual bus.
void ExpectUnplugInEachPhaseEndsAsOnTheVirtualBus(bool usbfs) {
    const FaultPoint points[] = {
        {SimStep::EbootRequest, 1, 1}, {SimStep::OsAck, 5, 1}, {SimStep::Block, 3, 1}};
    for (const FaultPoint& point : points) {
        SCOPED_TRACE(SimStepName(point.step));
        DeviceRig rig;
        if (usbfs) rig.UseUsbfs();
        // On the virtual bus first.
        const std::string busDir = rig.Path("bus");
        PhoneSimConfig onBus = rig.images.Phone(busDir);
        onBus.faults.unplugAt = point;
        onBus.comPort = 1;  // the number the udev bus gives the only port it sees
        PhoneSim busPhone(onBus);
        ASSERT_TRUE(busPhone.Start()) << busPhone.Error();
        ChildOptions busOptions;
        busOptions.unsetEnv = {"LD_PRELOAD", "UMOCKDEV_DIR"};
        busOptions.setEnv = {"ORVANE_BUS=" + busDir, "XDG_RUNTIME_DIR=" + rig.dir.Path()};
        busOptions.cwd = rig.dir.Path();
        ChildProcess onVirtualBus(ORVANE_CLI_EXE, rig.CliFlashArgs(), busOptions);
        const std::optional<int> busStatus = onVirtualBus.Wait(DEVICE_RUN_BOUND_MS);
        ASSERT_TRUE(busPhone.Wait(DEVICE_RUN_BOUND_MS));
        ASSERT_EQ(busPhone.Report().ending, "unplugged");

        // Then under the testbed.
        PhoneSimConfig cfg = rig.Phone();
        cfg.faults.unplugAt = point;
        PhoneSim sim(cfg);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        auto cli = rig.StartCliFlash();
        EXPECT_EQ(cli->Wait(DEVICE_RUN_BOUND_MS), busStatus) << Shown(*cli);
        EXPECT_EQ(cli->Err(), onVirtualBus.Err()) << Shown(*cli);
        ASSERT_TRUE(sim.Wait(DEVICE_RUN_BOUND_MS));
        EXPECT_EQ(sim.Report().ending, "unplugged") << sim.Report().Summary();
    }
}

TEST(CliDevice, UnplugInEachPhaseEndsAsOnTheVirtualBus) {
    ExpectUnplugInEachPhaseEndsAsOnTheVirtualBus(false);
}

TEST(CliDevice, UnplugInEachPhaseThroughUsbfsEndsAsOnTheVirtualBus) {
    ExpectUnplugInEachPhaseEndsAsOnTheVirtualBus(true);
}

}  // namespace

namespace {

// Another USB serial adapter (ids of no model) is there all along: the command
// flashes the phone and never opens the adapter.
TEST(CliDevice, NeverOpensAnotherUsbSerialAdapter) {
    DeviceRig rig;
    const UsbTty adapter = rig.testbed.NewTty("1-1.4", "0403", "6001");
    std::string error;
    const int master = rig.testbed.Add(adapter, error);
    ASSERT_GE(master, 0) << error;
    OpenWatch opens(master);
    ASSERT_TRUE(opens.Ok());

    auto cli = rig.StartCliFlash();
    ASSERT_TRUE(rig.ProgramWatches()) << Shown(*cli);
    PhoneSim sim(rig.Phone());
    ASSERT_TRUE(sim.Start()) << sim.Error();
    EXPECT_EQ(cli->Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(*cli);
    ASSERT_TRUE(sim.Wait(DEVICE_RUN_BOUND_MS));
    EXPECT_TRUE(sim.Report().Passed()) << sim.Report().Summary();
    EXPECT_EQ(opens.Opens(), 0);
}

// The phone's download tty is there but cannot be opened: once the command
// gives up on it, its log says why and what to do. (A tty of mode 0000 is
// checked through doctor below: the testbed's preload aborts a program after
// 50 failed opens of an emulated node, and the flash tries 100.)
struct UnopenableTty : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(WaitFor([&] { return !sim.InterfaceEntry().empty(); })) << sim.Error();
        node = rig.phone.Node(SimFace::Download);
    }
    // The command's log up to its giving up on the interface.
    std::string LogOfGivingUp(const ChildOptions& options) {
        ChildProcess cli(ORVANE_CLI_EXE, rig.CliFlashArgs({}, false), options);
        const bool gaveUp =
            WaitFor([&] { return cli.Out().find("Device Not Found") != std::string::npos; },
                    DEVICE_RUN_BOUND_MS, 50);
        cli.Kill();
        EXPECT_TRUE(gaveUp) << Shown(cli);
        return cli.Out();
    }
    DeviceRig rig;
    PhoneSim sim{rig.Phone(true, true, false)};
    std::string node;
};

// Held by another process (this test): the log says it is busy and names this
// process, found through /proc although its descriptor shows there as the
// pseudo-terminal behind the node, not as the node.
TEST_F(UnopenableTty, BusyNamesTheHolder) {
    const int held = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0) << node;
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string log = LogOfGivingUp(rig.UnderTestbed());
    ::close(held);
    const std::string holder = "process " + std::to_string(::getpid()) + " (";
    EXPECT_NE(log.find(node + " is busy: " + holder), std::string::npos) << log;
}

// orvane-cli doctor's device checks under the testbed: the phone present and
// its role, then its tty's access as this user finds it: fine, held by another
// process (named), or denied (mode 0000 for a user without the override of file
// modes). The download interface is plugged in with nothing serving it, as a
// phone that waits in its download mode: the virtual phone would itself hold
// the tty's pseudo-terminal open.
TEST(CliDeviceDoctor, DeviceChecksSeeThePhoneAndItsAccess) {
    DeviceRig rig;
    std::string error;
    const int master = rig.phone.Plug(SimFace::Download, error);
    ASSERT_GE(master, 0) << error;
    const std::string node = rig.phone.Node(SimFace::Download);
    const std::string fine = rig.Doctor(false);
    EXPECT_NE(fine.find("ok   access: this user may open " + node), std::string::npos) << fine;
    EXPECT_NE(fine.find("download interface of model Test Phone"), std::string::npos) << fine;

    const int held = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0) << node;
    const std::string busy = rig.Doctor(false);
    ::close(held);
    EXPECT_NE(busy.find("fail access: " + node + " is busy: process " + std::to_string(::getpid()) +
                        " ("),
              std::string::npos)
        << busy;

    char slave[128];
    ASSERT_EQ(::ptsname_r(master, slave, sizeof slave), 0);
    ASSERT_EQ(::chmod(slave, 0), 0);
    const std::string denied = rig.Doctor(true);
    EXPECT_NE(denied.find("permission denied on " + node), std::string::npos) << denied;
    EXPECT_NE(denied.find("orvane-cli udev-rules"), std::string::npos) << denied;
    rig.phone.Unplug(SimFace::Download);
    ::close(master);
}

}  // namespace
