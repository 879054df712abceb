// Each way of closing the main window (caption button, Esc, the window
// manager's close) pauses 2000 ms and destroys the downloader exactly once.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "ui/TextProgressCtrl.h"
#include "ui/window/WindowRig.h"

namespace {
enum class Way { CaptionButton, Escape, CloseRequest };

class WindowClose : public testing::TestWithParam<Way> {};
}  // namespace

TEST_P(WindowClose, PausesAndDestroysTheDownloaderOnce) {
    FakeClock clock;
    WindowRig rig(Variant::Downloader, clock);
    rig.window->Start();
    rig.dlg->show();
    PhoneSimConfig cfg;
    cfg.busDir = rig.busDir;
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.dlg->Control(IDC_START_DOWNLOAD)->isEnabled(); }));
    ASSERT_NE(rig.window->Station().Downloader(0), nullptr);
    clock.ClearSleeps();

    switch (GetParam()) {
        case Way::CaptionButton: {
            const QPoint close = rig.dlg->CloseRect().center();
            QTest::mousePress(rig.dlg, Qt::LeftButton, {}, close);
            QTest::mouseRelease(rig.dlg, Qt::LeftButton, {}, close);
            EXPECT_EQ(rig.dlg->result(), 1);
            break;
        }
        case Way::Escape:
            QTest::keyClick(rig.dlg, Qt::Key_Escape);
            break;
        case Way::CloseRequest:
            rig.dlg->close();
            break;
    }
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->stopQuestions, 0) << "idle: closed without asking";
    EXPECT_EQ(rig.window->Station().DestroyedDownloaders(), 1);
    EXPECT_EQ(rig.window->Station().Downloader(0), nullptr);
    const auto sleeps = clock.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 2000u), 1);
    // Further close attempts change nothing.
    rig.dlg->close();
    EXPECT_EQ(rig.window->Station().DestroyedDownloaders(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowClose,
                         testing::Values(Way::CaptionButton, Way::Escape, Way::CloseRequest));

// Closing in the middle of a transfer: the worker is brought to its end before
// its downloader goes, which happens once; the phone sees the host go away.
TEST(WindowCloseDuringRun, DestroysTheRunningDownloaderOnceAfterItsWorker) {
    WindowRig rig(Variant::Downloader, SteadyClock::Instance());
    const auto eboot = Pattern(4000, 1), os = Pattern(4 * 1024 * 1024, 2);
    WriteBytes(rig.Path("e.nb0"), eboot);
    WriteBytes(rig.Path("p.bin"), os);
    rig.window->Start();
    rig.dlg->show();
    rig.dlg->answers = {rig.Path("e.nb0"), rig.Path("p.bin")};
    rig.Click(IDC_EBOOT_BUTTON);
    rig.Click(IDC_PDA_BUTTON);
    for (int id : {IDC_CHECK_EBOOT, IDC_CHECK_PDA})
        if (!rig.dlg->IsChecked(id)) rig.Click(id);
    PhoneSimConfig cfg;
    cfg.busDir = rig.busDir;
    // Expecting the OS image, the phone waits for it after the EBOOT image
    // however long the host takes to begin it.
    cfg.ebootImage = ImageRef::FromBytes(eboot);
    cfg.osImage = ImageRef::FromBytes(os);
    // The phone stops answering after a few OS requests, so the worker is
    // certainly inside phase 2, blocked in a read, when the window closes.
    cfg.faults.silentFrom = FaultPoint{SimStep::OsRequest, 3};
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.dlg->Control(IDC_START_DOWNLOAD)->isEnabled(); }));
    rig.Click(IDC_START_DOWNLOAD);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.window->Station().IsRunning(); }));
    ASSERT_TRUE(rig.RunUntil([&] {
        return rig.dlg->Progress()->GetWindowText().contains(QStringLiteral("[Phase 2]"));
    })) << sim.Report().Summary();
    rig.dlg->stopAnswers = {true};
    rig.dlg->close();
    EXPECT_EQ(rig.dlg->stopQuestions, 1);
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_EQ(rig.window->Station().DestroyedDownloaders(), 1);
    EXPECT_EQ(rig.window->Station().Downloader(0), nullptr);
    ASSERT_TRUE(sim.Wait(20000));
    EXPECT_FALSE(sim.Report().os.complete);
}
