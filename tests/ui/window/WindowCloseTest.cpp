// Each way of closing the main window (caption button, Esc, the window
// manager's close) pauses 2000 ms and destroys the downloader exactly once.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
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
