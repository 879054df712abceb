// orvane-cli flash on the real device path: libudev enumeration and monitor
// over a device testbed, the virtual phone's faces plugged in as USB devices.
#include <gtest/gtest.h>

#include "device/DeviceRig.h"
#include "phonesim/PhoneSim.h"
#include "support/PlugServer.h"
#include "support/WaitFor.h"

namespace {

std::string Shown(ChildProcess& p) { return "stdout:\n" + p.Out() + "\nstderr:\n" + p.Err(); }

// The whole download with both options, the phone served by the orvane-phonesim
// program: its download interface arrives once the command watches, the boot
// loader takes EBOOT and PDA, hands over, and its modem port arrives in the
// same socket for PHONE.
TEST(CliDevice, FlashesAPhoneThatArrivesWhileItWaits) {
    DeviceRig rig;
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

// The phone unplugged in each phase: the tty goes with its "remove" uevent and
// the command ends as it does when the phone leaves the virtual bus.
TEST(CliDevice, UnplugInEachPhaseEndsAsOnTheVirtualBus) {
    const FaultPoint points[] = {
        {SimStep::EbootRequest, 1, 1}, {SimStep::OsAck, 5, 1}, {SimStep::Block, 3, 1}};
    for (const FaultPoint& point : points) {
        SCOPED_TRACE(SimStepName(point.step));
        DeviceRig rig;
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

}  // namespace
