// Options, start decisions without a phone, progress coalescing and close.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/station/StationRig.h"

namespace {

TEST(StationOptions, EfsClearWarnsOnTickOnly) {
    FastStationRig rig;
    rig.Click(IDC_EFS_CLEAR, true);
    EXPECT_TRUE(rig.station->State().bEfsClear);
    rig.Click(IDC_EFS_CLEAR, false);
    EXPECT_FALSE(rig.station->State().bEfsClear);
    rig.Click(IDC_EFS_CLEAR, true);
    EXPECT_EQ(rig.view.warnings, 2);
}

TEST(StationOptions, NandDialogTurnsCommandsOnEvenWhenCancelled) {
    FastStationRig rig;
    rig.station->OnNandCheck();  // cancelled: the mask stays
    EXPECT_TRUE(rig.station->State().bNandCmd);
    EXPECT_EQ(rig.station->State().nNandMask, 0u);
    rig.view.nandAnswer = 0x4001;
    rig.station->OnNandCheck();
    rig.view.nandAnswer.reset();
    rig.station->OnNandCheck();
    EXPECT_EQ(rig.view.nandInitial, (std::vector<unsigned>{0, 0, 0x4001}));
    EXPECT_EQ(rig.station->State().nNandMask, 0x4001u);
}

// Without any phone opened, Start disables the controls and starts nothing.
TEST(StationOptions, StartWithoutPhoneIsDropped) {
    FastStationRig rig;
    ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnEbootImage, "e.nb0", Pattern(100, 1)));
    rig.station->OnStartDownload();
    rig.Settle(50);
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_FALSE(rig.station->IsRunning());
    for (int id :
         {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE, IDC_ALL_RESET, IDC_START_DOWNLOAD}) {
        EXPECT_FALSE(rig.view.Enabled(id)) << id;
    }
}

// A worker's thousands of progress updates leave one drawing task waiting,
// and the latest value is what is drawn.
TEST(StationOutputs, ProgressIsCoalesced) {
    FastStationRig rig;
    IProgressOutput* progress = rig.station->ProgressOutput(0);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(rig.station->ProgressOutput(1), nullptr);
    rig.view.captions.clear();
    std::thread worker([&] {
        for (int i = 0; i <= 20000; ++i)
            progress->SetProgress(i % 101, "step " + std::to_string(i));
    });
    worker.join();
    EXPECT_EQ(rig.loop.Pending(), 1u);
    rig.loop.Pump();
    EXPECT_EQ(rig.view.caption, "step 20000");
    EXPECT_EQ(rig.view.pos, 20000 % 101);
    EXPECT_EQ(rig.view.captions.size(), 1u);
}

// Close: the pause goes through the clock once, and every downloader (the one
// ALL RESET replaced included) is destroyed exactly once.
TEST(StationClose, PauseThenEachDownloaderDestroyedOnce) {
    FastStationRig rig;
    rig.station->OnAllReset();
    rig.station->OnAllReset();
    rig.Settle(20);
    rig.fakeClock.ClearSleeps();
    rig.station->OnClose();
    rig.station->DestroyWindow();
    rig.station->OnDestroy();
    EXPECT_EQ(rig.fakeClock.Sleeps(), (std::vector<std::uint32_t>{2000}));
    EXPECT_EQ(rig.station->Downloader(0), nullptr);
    EXPECT_EQ(rig.station->RetiredDownloaders(), 0u);
    EXPECT_EQ(rig.station->DestroyedDownloaders(), 2);
}

TEST(StationUpgrader, MissingPackageSelectsNothing) {
    FakeClock clock;
    StationRig rig(Variant::Upgrader, &clock);
    WriteBytes(rig.Path("plain"), Pattern(500, 1));
    rig.Init(rig.Path("plain"));
    rig.Settle(20);
    EXPECT_EQ(rig.view.caption, "Connect your device to the PC");
    EXPECT_FALSE(rig.station->IsImageOpened());
    EXPECT_FALSE(rig.station->IsChecked(IDC_CHECK_PDA));
    EXPECT_TRUE(rig.view.colours.empty());
}

}  // namespace
