// A whole download through the real window: images chosen with the buttons,
// boxes ticked by clicks, the virtual phone plugged in, Start clicked. What
// the operator can press along the way, and what the window shows at the end.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>

#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "support/ImageSet.h"
#include "support/WaitFor.h"
#include "ui/ColorStaticST.h"
#include "ui/LogBox.h"
#include "ui/TextProgressCtrl.h"
#include "ui/window/WindowRig.h"

namespace {
constexpr char kCompleted[] = "Download completed!!";

bool Enabled(WindowRig& rig, int id) { return rig.dlg->Control(id)->isEnabled(); }
}  // namespace

TEST(WindowFlash, ClickStartRunsTheWholeDownloadWithTheControlsFollowing) {
    WindowRig rig(Variant::Downloader, SteadyClock::Instance());
    const ImageSet images(6000, 300000, 0x00380000 + 4096);
    ASSERT_TRUE(images.WriteTo(rig.dir));
    rig.window->Start();
    rig.dlg->show();

    // Initial state: no image, Start and the write boxes disabled, the label yellow, 0%.
    for (int id : {IDC_START_DOWNLOAD, IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE})
        EXPECT_FALSE(Enabled(rig, id)) << id;
    EXPECT_TRUE(Enabled(rig, IDC_EFS_CLEAR));
    EXPECT_EQ(rig.dlg->SlotLabel()->GetBkColor(), QColor(255, 255, 0));
    EXPECT_EQ(rig.dlg->Progress()->ShownText(), QStringLiteral("0%"));

    rig.dlg->answers = {rig.Path("e.nb0"), rig.Path("p.bin"), rig.Path("m.bin")};
    rig.Click(IDC_EBOOT_BUTTON);
    rig.Click(IDC_PDA_BUTTON);
    rig.Click(IDC_PHONE_BUTTON);
    for (int id : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE}) {
        ASSERT_TRUE(Enabled(rig, id)) << id;
        if (!rig.dlg->IsChecked(id)) rig.Click(id);
        EXPECT_TRUE(rig.dlg->IsChecked(id));
    }
    EXPECT_FALSE(Enabled(rig, IDC_START_DOWNLOAD));  // no phone yet

    PhoneSimConfig cfg = images.Phone(rig.busDir);
    cfg.comPort = 7;
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();

    ASSERT_TRUE(rig.RunUntil([&] { return Enabled(rig, IDC_START_DOWNLOAD); }));
    EXPECT_EQ(rig.dlg->SlotLabel()->GetBkColor(), QColor(0x86, 0xA5, 0xF7));  // light blue

    rig.dlg->events.clear();
    rig.Click(IDC_START_DOWNLOAD);
    // The click disables Start, the write boxes and ALL RESET at once.
    for (int id :
         {IDC_START_DOWNLOAD, IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE, IDC_ALL_RESET})
        EXPECT_FALSE(Enabled(rig, id)) << id;

    // While it runs the window keeps handling events, and Start is never offered.
    bool startOffered = false;
    bool sawPhaseColour = false;
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            startOffered = startOffered || Enabled(rig, IDC_START_DOWNLOAD);
            sawPhaseColour =
                sawPhaseColour || rig.dlg->SlotLabel()->GetBkColor() == QColor(0, 0xFF, 0x80);
            return rig.dlg->HasBox(kCompleted);
        },
        90000))
        << rig.dlg->Progress()->ShownText().toStdString() << "\n"
        << rig.dlg->LogBox()->Text().toStdString();
    EXPECT_FALSE(startOffered);
    EXPECT_TRUE(sawPhaseColour);
    ASSERT_TRUE(rig.RunUntil([&] { return sim.Wait(0); }, 10000));
    const PhoneSimReport r = sim.Report();
    EXPECT_TRUE(r.Passed()) << r.Summary();
    EXPECT_EQ(r.ending, "modem done");

    // The end: the label yellow again, the log following its last line, Start
    // disabled until the next phone; the enables came in the order the run made them.
    EXPECT_EQ(rig.dlg->SlotLabel()->GetBkColor(), QColor(255, 255, 0));
    EXPECT_FALSE(Enabled(rig, IDC_START_DOWNLOAD));
    EXPECT_FALSE(rig.dlg->LogBox()->Text().isEmpty());
    const auto& ev = rig.dlg->events;
    ASSERT_GE(ev.size(), 5u);
    EXPECT_EQ(
        std::vector<std::string>(ev.begin(), ev.begin() + 5),
        (std::vector<std::string>{"1050 off", "1052 off", "1053 off", "1067 off", "1068 off"}));
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "1068 on"), 0);
    // The phone leaving USB for its modem port gives the write boxes back; the
    // modem phase takes the option boxes away for good.
    const auto boxesBack = std::find(ev.begin(), ev.end(), "1050 on");
    EXPECT_NE(boxesBack, ev.end());
    EXPECT_NE(std::find(boxesBack, ev.end(), "1055 off"), ev.end());
    EXPECT_NE(std::find(boxesBack, ev.end(), "1056 off"), ev.end());
    EXPECT_FALSE(Enabled(rig, IDC_EFS_CLEAR));
    EXPECT_FALSE(Enabled(rig, IDC_BOOT_UPDATE));
}

// A phone already connected in download mode when the window starts is found:
// the window opens it and offers Start without any device event.
TEST(WindowFlash, PhoneConnectedBeforeTheWindowStartsIsFound) {
    WindowRig rig(Variant::Downloader, SteadyClock::Instance());
    PhoneSimConfig cfg;
    cfg.busDir = rig.busDir;
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ASSERT_TRUE(WaitFor([&] { return !rig.bus->InterfacePaths(GUID_PDA_DOWNLOAD).empty(); }));

    rig.window->Start();
    rig.dlg->show();
    ASSERT_TRUE(rig.RunUntil([&] { return Enabled(rig, IDC_START_DOWNLOAD); }))
        << rig.dlg->LogBox()->Text().toStdString();
    EXPECT_EQ(rig.dlg->SlotLabel()->GetBkColor(), QColor(0x86, 0xA5, 0xF7));  // light blue
    EXPECT_EQ(rig.window->Station().OpenDevices(), 1);
}
