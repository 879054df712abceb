// The engineering window on the real device path: the window (in this process,
// which runs under the testbed's preload) watches the udev bus made as the
// program makes it, with the model's devices.ini; the virtual phone's faces
// arrive as USB devices of the testbed; Start is clicked.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "device/DeviceRig.h"
#include "devices/DeviceBusChoice.h"
#include "platform/Clock.h"
#include "support/QtOperator.h"
#include "support/ScriptedDlg.h"
#include "ui/LogBox.h"
#include "ui/OrvaneWindow.h"
#include "ui/TextProgressCtrl.h"
#include "ui/widgets/QtTestApp.h"

namespace {

bool Enabled(ScriptedDlg& dlg, int id) { return dlg.Control(id)->isEnabled(); }

// The testbed is made first (`rig`): the udev bus made here then sees its devices.
void ExpectStartClickedFlashesAPhoneThatArrivesThroughUdev(DeviceRig& rig) {
    TestApp();
    const std::filesystem::path oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(rig.dir.Path());  // the window's log files go there
    ::setenv("ORVANE_DEVICES", rig.devicesIni.c_str(), 1);
    ::unsetenv("ORVANE_BUS");
    {
        const std::unique_ptr<IDeviceBus> bus = MakeDeviceBus();  // as the program makes it
        auto scripted = std::make_unique<ScriptedDlg>(Variant::Downloader);
        ScriptedDlg& dlg = *scripted;
        COrvaneWindow window(Variant::Downloader, *bus, SteadyClock::Instance(),
                             std::move(scripted));
        window.Start();
        dlg.show();

        dlg.answers = {rig.Path("e.nb0"), rig.Path("p.bin"), rig.Path("m.bin")};
        for (int id : {IDC_EBOOT_BUTTON, IDC_PDA_BUTTON, IDC_PHONE_BUTTON})
            ASSERT_TRUE(ClickButton(dlg, id)) << id;
        for (int id :
             {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE, IDC_EFS_CLEAR, IDC_BOOT_UPDATE}) {
            if (!dlg.IsChecked(id)) {
                ASSERT_TRUE(ClickButton(dlg, id)) << id;
            }
        }
        ASSERT_TRUE(rig.ProgramWatches());

        PhoneSimConfig cfg = rig.Phone();
        cfg.expectEfsClear = true;
        cfg.expectBootUpdate = true;
        PhoneSim sim(cfg);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(RunQtUntil([&] { return Enabled(dlg, IDC_START_DOWNLOAD); }, 30000));
        ASSERT_TRUE(ClickButton(dlg, IDC_START_DOWNLOAD));
        ASSERT_TRUE(
            RunQtUntil([&] { return dlg.HasBox("Download completed!!"); }, DEVICE_RUN_BOUND_MS))
            << dlg.Progress()->ShownText().toStdString() << "\n"
            << dlg.LogBox()->Text().toStdString();
        ASSERT_TRUE(RunQtUntil([&] { return sim.Wait(0); }, 30000));
        EXPECT_TRUE(sim.Report().Passed()) << sim.Report().Summary();
        EXPECT_EQ(sim.Report().ending, "modem done");
        EXPECT_EQ(rig.phone.Plugged(), (std::vector<std::string>{"download", "modem"}));
    }
    std::filesystem::current_path(oldCwd);
}

TEST(WindowDevice, StartClickedFlashesAPhoneThatArrivesThroughUdev) {
    DeviceRig rig;
    ExpectStartClickedFlashesAPhoneThatArrivesThroughUdev(rig);
}

// The same with a model whose download interface is reached through usbfs.
TEST(WindowDevice, StartClickedFlashesAPhoneReachedThroughUsbfs) {
    DeviceRig rig;
    rig.UseUsbfs();
    ExpectStartClickedFlashesAPhoneThatArrivesThroughUdev(rig);
}

}  // namespace
