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
