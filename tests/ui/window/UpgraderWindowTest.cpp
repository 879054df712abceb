// The user upgrader's window with a package of images: its three steps as the
// user sees them, and a second phone served with the same images.
#include <gtest/gtest.h>

#include "image/Package.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "support/ImageSet.h"
#include "ui/LogBox.h"
#include "ui/TextProgressCtrl.h"
#include "ui/window/WindowRig.h"

// One window and one package serve both passes: the test chooses no file and restarts nothing
// between them, so the second phone can pass only if the images outlast the first run.
TEST(UpgraderWindow, ThreeStepsThenTheNextPhoneGetsTheSameImages) {
    WindowRig rig(Variant::Upgrader, SteadyClock::Instance());
    const ImageSet images(5000, 60000, 0x00380000 + 2048);
    WriteBytes(rig.Path("stub"), Pattern(3000, 9));
    ASSERT_TRUE(images.WriteTo(rig.dir));
    ASSERT_TRUE(WritePackage(ImageSet::PackageIn(rig.dir, "stub"), rig.Path("upgrader")).bOk);

    rig.window->Start(rig.Path("upgrader"));
    rig.dlg->show();
    QWidget* start = rig.dlg->Control(IDC_START_DOWNLOAD);
    auto caption = [&] { return rig.dlg->Progress()->GetWindowText().toStdString(); };
    // The result is ignored on purpose: if the caption is still empty after 2000 ms, the
    // comparison below fails and shows it.
    rig.RunUntil([&] { return !caption().empty(); }, 2000);
    EXPECT_EQ(caption(), "Connect your device to the PC");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(rig.dlg->Control(IDC_LOG)->isVisible());

    PhoneSimConfig cfg = images.Phone(rig.busDir);
    cfg.runs = 2;
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(rig.RunUntil([&] { return start->isEnabled(); }));
        EXPECT_EQ(caption(), "The device is ready to be downloaded.");
        // Without this, the box left by run 0 would satisfy the wait below at once in run 1.
        rig.dlg->boxes.clear();
        rig.Click(IDC_START_DOWNLOAD);
        EXPECT_FALSE(start->isEnabled());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.dlg->HasBox("Download completed!!"); }, 90000))
            << caption();
        // Start is still off here, so the next pass's wait for it cannot succeed on a leftover
        // state.
        EXPECT_FALSE(start->isEnabled());
        // The hidden log box was written all along.
        EXPECT_FALSE(rig.dlg->LogBox()->toPlainText().isEmpty());
    }
    ASSERT_TRUE(rig.RunUntil([&] { return sim.Wait(0); }, 10000));
    const auto reports = sim.Reports();
    // The count is asserted first because the loop below would pass on an empty list without
    // checking anything.
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& r : reports) {
        EXPECT_TRUE(r.Passed()) << r.Summary();
        EXPECT_EQ(r.ending, "modem done");
    }
}
