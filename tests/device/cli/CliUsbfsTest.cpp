// orvane-cli with a model whose download interface is reached through usbfs:
// flash where the USB side misbehaves (a halted endpoint, an interface a
// kernel driver holds), and the set-up commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/DeviceRig.h"
#include "phonesim/PhoneSim.h"
#include "support/UsbfsDevice.h"
#include "support/WaitFor.h"

namespace {

std::string Shown(ChildProcess& p) { return "stdout:\n" + p.Out() + "\nstderr:\n" + p.Err(); }

// The boot loader stops answering in the OS phase and its IN endpoint halts:
// the read waiting for the answer ends at once with nothing (reads are not
// bounded here), and the command ends as it does when the phone falls silent
// on the virtual bus and the read bound passes.
TEST(CliUsbfs, AStalledEndpointEndsTheRunAsASilentPhone) {
    DeviceRig rig;
    const FaultPoint silence{SimStep::OsAck, 5, 1};

    const std::string busDir = rig.Path("bus");
    PhoneSimConfig onBus = rig.images.Phone(busDir, true, true, false);
    onBus.faults.silentFrom = silence;
    PhoneSim busPhone(onBus);
    ASSERT_TRUE(busPhone.Start()) << busPhone.Error();
    ChildOptions busOptions;
    busOptions.unsetEnv = {"LD_PRELOAD", "UMOCKDEV_DIR"};
    busOptions.setEnv = {"ORVANE_BUS=" + busDir, "XDG_RUNTIME_DIR=" + rig.dir.Path(),
                         "ORVANE_READ_LIMIT_MS=300"};
    busOptions.cwd = rig.dir.Path();
    ChildProcess onVirtualBus(ORVANE_CLI_EXE, rig.CliFlashArgs({}, false), busOptions);
    const std::optional<int> busStatus = onVirtualBus.Wait(DEVICE_RUN_BOUND_MS);
    ASSERT_TRUE(busStatus.has_value());
    ASSERT_NE(*busStatus, 0) << Shown(onVirtualBus);

    rig.UseUsbfs();
    PhoneSimConfig cfg = rig.Phone(true, true, false);
    cfg.faults.silentFrom = silence;
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ChildOptions options = rig.UnderTestbed();
    options.setEnv.push_back("ORVANE_READ_LIMIT_MS=600000");
    ChildProcess cli(ORVANE_CLI_EXE, rig.CliFlashArgs({}, false), options);
    ASSERT_TRUE(WaitFor([&] { return !sim.Report().faults.empty(); }, DEVICE_RUN_BOUND_MS))
        << Shown(cli);
    UsbfsDevice* device = rig.phone.DownloadUsbfs();
    ASSERT_NE(device, nullptr);
    device->Stall(0x81);
    EXPECT_EQ(cli.Wait(DEVICE_RUN_BOUND_MS), busStatus) << Shown(cli);
    EXPECT_EQ(cli.Err(), onVirtualBus.Err()) << Shown(cli);
    EXPECT_TRUE(device->HaltCleared(0x81));
}

// A kernel driver holds the download interface. With detach = no (the
// default) the command leaves it, and once it gives up its log says why and
// what to do; with detach = yes it takes the interface over and flashes.
TEST(CliUsbfs, AKernelDriverHoldingTheInterface) {
    {
        DeviceRig rig;
        rig.UseUsbfs("download_link = usb\n", "cdc_acm");
        PhoneSim sim(rig.Phone(true, true, false));
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(WaitFor([&] { return !rig.phone.Node(SimFace::Download).empty(); }));
        const std::string node = rig.phone.Node(SimFace::Download);
        ChildProcess cli(ORVANE_CLI_EXE, rig.CliFlashArgs({}, false), rig.UnderTestbed());
        const bool gaveUp =
            WaitFor([&] { return cli.Out().find("Device Not Found") != std::string::npos; },
                    DEVICE_RUN_BOUND_MS, 50);
        cli.Kill();
        ASSERT_TRUE(gaveUp) << Shown(cli);
        EXPECT_NE(cli.Out().find("[-] interface 0 of " + node +
                                 " is held by kernel driver cdc_acm: set detach = yes for the "
                                 "model in devices.ini to take it over, or download_link = tty "
                                 "to use the tty that driver makes"),
                  std::string::npos)
            << Shown(cli);
        EXPECT_FALSE(sim.Report().helloAnswered) << "the boot loader was never reached";
    }
    {
        DeviceRig rig;
        rig.UseUsbfs("download_link = usb\ndetach = yes\n", "cdc_acm");
        PhoneSim sim(rig.Phone(true, true, false));
        ASSERT_TRUE(sim.Start()) << sim.Error();
        auto cli = rig.StartCliFlash({}, /*withPhone=*/false);
        EXPECT_EQ(cli->Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(*cli);
        ASSERT_TRUE(sim.Wait(DEVICE_RUN_BOUND_MS));
        EXPECT_TRUE(sim.Report().Passed()) << sim.Report().Summary();
        EXPECT_EQ(sim.Report().ending, "complete");
    }
}

// orvane-cli devices and doctor under the testbed with a phone reached through
// usbfs: its USB device with the link used, and this user's access to its
// usbfs node as it finds it: fine, or denied (mode 0000 for a user without the
// override of file modes).
TEST(CliUsbfsSetup, DevicesAndDoctorShowTheUsbLinkAndCheckUsbfsAccess) {
    DeviceRig rig;
    rig.UseUsbfs();
    PhoneSim sim(rig.Phone(true, true, false));
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ASSERT_TRUE(WaitFor([&] { return !rig.phone.Node(SimFace::Download).empty(); }));
    const std::string node = rig.phone.Node(SimFace::Download);

    ChildProcess devices(ORVANE_CLI_EXE, {"devices"}, rig.UnderTestbed());
    ASSERT_EQ(devices.Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(devices);
    EXPECT_NE(devices.Out().find(node + "  04e8:1234  -       1-1.2     download interface of "
                                        "model Test Phone  usb\n"),
              std::string::npos)
        << devices.Out();

    const std::string fine = rig.Doctor(false);
    EXPECT_NE(fine.find("ok   usbfs access: this user may open " + node), std::string::npos)
        << fine;
    EXPECT_NE(fine.find("phones: " + node +
                        " (04e8:1234, USB 1-1.2): download interface of model Test Phone "
                        "(link: usb)"),
              std::string::npos)
        << fine;

    ASSERT_EQ(::chmod((rig.testbed.Root() + node).c_str(), 0), 0);
    const std::string denied = rig.Doctor(true);
    EXPECT_NE(denied.find("fail usbfs access: permission denied on " + node), std::string::npos)
        << denied;
    sim.Stop();
}

// devices --watch prints a download interface reached through usbfs as it
// comes and goes (the phone plugged in with nothing serving it).
TEST(CliUsbfsSetup, DevicesWatchShowsAUsbfsInterfaceComeAndGo) {
    DeviceRig rig;
    rig.UseUsbfs();
    ChildProcess watch(ORVANE_CLI_EXE,
                       {"devices", "--watch", "--count", "2", "--timeout",
                        std::to_string(DEVICE_RUN_BOUND_MS / 1000)},
                       rig.UnderTestbed());
    // Its table comes once both its monitors run.
    ASSERT_TRUE(WaitFor([&] { return !watch.Out().empty(); })) << Shown(watch);
    std::string error;
    const int master = rig.phone.Plug(SimFace::Download, error);
    ASSERT_GE(master, 0) << error;
    const std::string node = rig.phone.Node(SimFace::Download);
    ASSERT_TRUE(WaitFor([&] { return watch.Out().find("arrived") != std::string::npos; }))
        << Shown(watch);
    rig.phone.Unplug(SimFace::Download);
    ::close(master);
    ASSERT_EQ(watch.Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(watch);
    for (const char* action : {"arrived", "removed"}) {
        EXPECT_NE(watch.Out().find(std::string(action) + "  " + node +
                                   "  04e8:1234  -  1-1.2  download interface of model Test "
                                   "Phone  usb\n"),
                  std::string::npos)
            << Shown(watch);
    }
}

}  // namespace
