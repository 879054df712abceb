// Whole downloads through the station with the virtual phone: the operator's
// start table, the removal and port cases that need a phone, ALL RESET, and a
// packaged user upgrader serving two phones.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/station/StationRig.h"
#include "image/Package.h"
#include "phonesim/PhoneSim.h"
#include "support/ImageSet.h"
#include "support/WaitFor.h"

namespace {

constexpr char COMPLETED[] = "Download completed!!";
constexpr std::size_t EBOOT_SIZE = 5000;
constexpr std::size_t OS_SIZE = 40000;
constexpr std::size_t PHONE_SIZE = 0x00380000 + 8192;

struct Images : ImageSet {
    Images() : ImageSet(EBOOT_SIZE, OS_SIZE, PHONE_SIZE) {}
};

// Writes the images into the rig's directory, starts the station and chooses
// the images named through their buttons; false when the images could not be written.
bool StartWith(StationRig& rig, const Images& img, bool eboot, bool pda, bool phone) {
    if (!img.WriteTo(rig.dir)) return false;
    rig.Init();
    if (eboot) rig.Choose(&COrvaneStation::OnEbootImage, rig.Path("e.nb0"));
    if (pda) rig.Choose(&COrvaneStation::OnPdaImage, rig.Path("p.bin"));
    if (phone) rig.Choose(&COrvaneStation::OnPhoneImage, rig.Path("m.bin"));
    return true;
}

struct StartRow {
    bool eboot, pda, phone;
};

std::string RowName(const testing::TestParamInfo<StartRow>& info) {
    const StartRow& r = info.param;
    std::string n = std::string(r.eboot ? "E" : "") + (r.pda ? "P" : "") + (r.phone ? "M" : "");
    return n.empty() ? "None" : n;
}

class StartTable : public testing::TestWithParam<StartRow> {};

TEST_P(StartTable, WritesWhatIsTickedAndEndsCompleted) {
    const StartRow row = GetParam();
    Images img;
    StationRig rig;
    ASSERT_TRUE(StartWith(rig, img, true, true, true));
    ASSERT_TRUE(rig.station->IsImageOpened());
    rig.Click(IDC_CHECK_EBOOT, row.eboot);
    rig.Click(IDC_CHECK_PDA, row.pda);
    rig.Click(IDC_CHECK_PHONE, row.phone);

    PhoneSimConfig cfg = img.Phone(rig.busDir, row.eboot, row.pda, row.phone);
    cfg.comPort = 5;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();

    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
    EXPECT_EQ(rig.view.colour, SLOT_LIGHT_BLUE);
    rig.station->OnStartDownload();
    EXPECT_FALSE(rig.view.Enabled(IDC_START_DOWNLOAD));
    EXPECT_FALSE(rig.view.Enabled(IDC_ALL_RESET));

    if (!row.eboot && !row.pda && !row.phone) {
        rig.Settle(200);
        EXPECT_TRUE(rig.view.HasBox("Select an image to download"));
        EXPECT_EQ(rig.view.boxIcons.back(), MsgIcon::Exclamation);
        EXPECT_TRUE(rig.view.Enabled(IDC_START_DOWNLOAD));
        return;
    }
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.HasBox(COMPLETED); }, 60000))
        << "caption: " << rig.view.caption << "\nlog:\n"
        << rig.view.log;
    ASSERT_TRUE(rig.RunUntil([&] { return phone.Wait(0); }, 10000));
    const PhoneSimReport r = phone.Report();
    EXPECT_TRUE(r.Passed()) << r.Summary();
    EXPECT_EQ(r.eboot.complete, row.eboot);
    EXPECT_EQ(r.os.complete, row.pda);
    EXPECT_EQ(r.portOpened, row.phone);
    EXPECT_EQ(r.ending, row.phone ? "modem done" : "complete") << r.Summary();
    rig.RunUntil([&] { return !rig.station->IsRunning(); }, 5000);
    EXPECT_FALSE(rig.station->IsRunning());
    EXPECT_TRUE(rig.station->IsSlotFree(0));
    if (row.phone) {
        EXPECT_EQ(rig.view.colour, SLOT_YELLOW);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StartTable,
                         testing::Values(StartRow{true, false, false}, StartRow{false, true, false},
                                         StartRow{true, true, false}, StartRow{true, false, true},
                                         StartRow{false, true, true}, StartRow{true, true, true},
                                         StartRow{false, false, true},
                                         StartRow{false, false, false}),
                         RowName);

// The phone's removal (its interface goes when it switches to modem mode) frees
// slot 0 and re-enables the write boxes and ALL RESET; its port arrival then
// runs the modem phase without a second Start.
TEST(StationDevices, RemovalDuringRunReenablesBoxesAndPortFollows) {
    Images img;
    StationRig rig;
    ASSERT_TRUE(StartWith(rig, img, false, true, true));

    PhoneSimConfig cfg = img.Phone(rig.busDir, false, true, true);
    cfg.comPort = 12;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
    rig.station->OnStartDownload();
    ASSERT_FALSE(rig.view.Enabled(IDC_CHECK_PDA));

    ASSERT_TRUE(rig.RunUntil([&] { return rig.station->IsPortFound(0); }, 30000));
    EXPECT_EQ(rig.station->ComPort(0), 12);
    EXPECT_TRUE(rig.view.Enabled(IDC_CHECK_EBOOT));
    EXPECT_TRUE(rig.view.Enabled(IDC_CHECK_PDA));
    EXPECT_TRUE(rig.view.Enabled(IDC_ALL_RESET));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.HasBox(COMPLETED); }, 60000)) << rig.view.log;
    ASSERT_TRUE(rig.RunUntil([&] { return phone.Wait(0); }, 10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
    // The modem phase leaves the option boxes disabled.
    EXPECT_FALSE(rig.view.Enabled(IDC_EFS_CLEAR));
    EXPECT_FALSE(rig.view.Enabled(IDC_BOOT_UPDATE));
}

// The first phone is unplugged during EBOOT and a second arrives 200 ms later,
// while the first run's worker is still in its wait before phase 2. That worker
// served the first phone only: the second is opened and offered Start, but
// nothing is written to it and no "Download completed!!" is shown until Start
// is pressed; then it is written whole.
TEST(StationDevices, PhoneArrivingAfterAnUnplugDuringEbootWaitsForStart) {
    for (Variant variant : {Variant::Downloader, Variant::Upgrader}) {
        const bool up = variant == Variant::Upgrader;
        SCOPED_TRACE(up ? "upgrader" : "engineering downloader");
        Images img;
        StationRig rig(variant);
        // The upgrader writes all three images of its package.
        if (up) {
            WriteBytes(rig.Path("upgrader"), Pattern(3000, 9));
            ASSERT_TRUE(img.WriteTo(rig.dir));
            const PackResult packed =
                WritePackage(ImageSet::PackageIn(rig.dir, "upgrader"), rig.Path("packaged"));
            ASSERT_TRUE(packed.bOk) << packed.strError;
            rig.Init(rig.Path("packaged"));
        } else {
            ASSERT_TRUE(StartWith(rig, img, true, true, false));
        }

        PhoneSimConfig firstCfg = img.Phone(rig.busDir, true, true, up);
        firstCfg.faults.unplugAt = FaultPoint{SimStep::EbootRequest, 2, 1};
        PhoneSim first(firstCfg);
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
        rig.station->OnStartDownload();
        ASSERT_TRUE(rig.RunUntil([&] { return first.Wait(0); }, 30000));
        ASSERT_EQ(first.Report().ending, "unplugged");

        PhoneSimConfig secondCfg = img.Phone(rig.busDir, true, true, up);
        secondCfg.arrivalDelayMs = 200;
        PhoneSim second(secondCfg);
        ASSERT_TRUE(second.Start()) << second.Error();
        ASSERT_TRUE(rig.RunUntil(
            [&] { return second.Report().helloAnswered && rig.view.Enabled(IDC_START_DOWNLOAD); },
            30000))
            << rig.view.log;
        rig.Settle(2000);  // past the first run's waits before each phase
        const PhoneSimReport untouched = second.Report();
        EXPECT_FALSE(untouched.eboot.begun) << untouched.Summary();
        EXPECT_FALSE(untouched.os.begun) << untouched.Summary();
        EXPECT_FALSE(rig.view.HasBox(COMPLETED));
        EXPECT_FALSE(rig.station->IsAwaitingPort(0));
        // The upgrader's whole run after Start is the packaged run's test.
        if (up) continue;

        rig.station->OnStartDownload();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.HasBox(COMPLETED); }, 60000)) << rig.view.log;
        ASSERT_TRUE(rig.RunUntil([&] { return second.Wait(0); }, 10000));
        const PhoneSimReport written = second.Report();
        EXPECT_TRUE(written.Passed()) << written.Summary();
        EXPECT_TRUE(written.eboot.complete && written.os.complete) << written.Summary();
        EXPECT_EQ(written.ending, "complete");
        EXPECT_EQ(std::count(rig.view.boxes.begin(), rig.view.boxes.end(), COMPLETED), 1);
    }
}

// ALL RESET puts a fresh downloader into slot 0: the old one (which holds the
// phone's interface) is destroyed once idle, the slot is free, Start enabled,
// the log empty and the caption "0%"; a second arrival then opens the phone again.
TEST(StationDevices, AllResetReplacesTheDownloader) {
    StationRig rig;
    rig.Init();
    // Box 1055 ticked with no image choice since: the arrival's data exchange
    // shows what the next PHONE run will do.
    rig.Click(IDC_EFS_CLEAR, true);
    PhoneSimConfig cfg;
    cfg.busDir = rig.busDir;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
    CDownLoad* before = rig.station->Downloader(0);
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(rig.view.log.empty());
    EXPECT_TRUE(rig.view.checked[IDC_EFS_CLEAR]);
    EXPECT_TRUE(rig.station->State().bEfsClear);

    rig.station->OnAllReset();
    EXPECT_NE(rig.station->Downloader(0), before);
    EXPECT_TRUE(rig.view.log.empty());
    EXPECT_EQ(rig.view.colour, SLOT_YELLOW);
    EXPECT_TRUE(rig.view.Enabled(IDC_START_DOWNLOAD));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.station->RetiredDownloaders() == 0; }, 5000));
    EXPECT_EQ(rig.station->DestroyedDownloaders(), 1);
    EXPECT_EQ(rig.view.caption, "0%");
    EXPECT_TRUE(rig.station->IsSlotFree(0));
    EXPECT_FALSE(rig.station->IsRunning());

    // Start with no image: the start is answered, and nothing else changes.
    rig.station->OnStartDownload();
    rig.Settle(100);
    EXPECT_TRUE(rig.view.HasBox("Select an image to download"));
}

// A phone already connected in download mode when the window starts is found
// as if it arrived then, in both programs.
TEST(StationDevices, PhonePresentAtStartUpIsFound) {
    for (Variant v : {Variant::Downloader, Variant::Upgrader}) {
        SCOPED_TRACE(v == Variant::Downloader ? "downloader" : "upgrader");
        StationRig rig(v);
        PhoneSimConfig cfg;
        cfg.busDir = rig.busDir;
        PhoneSim phone(cfg);
        ASSERT_TRUE(phone.Start()) << phone.Error();
        ASSERT_TRUE(WaitFor([&] { return !rig.bus->InterfacePaths(GUID_PDA_DOWNLOAD).empty(); }));

        rig.Init();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }, 30000))
            << rig.view.log;
        EXPECT_EQ(rig.station->OpenDevices(), 1);
        EXPECT_FALSE(rig.station->IsSlotFree(0));
        EXPECT_EQ(rig.view.caption,
                  v == Variant::Downloader ? "0%" : "The device is ready to be downloaded.");
    }
}

// Start pressed while the slot has no link (after ALL RESET) is kept: the slot
// is not marked running, ALL RESET stays available, and the phone's next
// arrival runs the start without a second press.
class StartWithNoLink : public testing::TestWithParam<StartRow> {};

TEST_P(StartWithNoLink, RunsAtTheNextArrival) {
    const StartRow row = GetParam();
    Images img;
    StationRig rig;
    ASSERT_TRUE(StartWith(rig, img, row.eboot, row.pda, row.phone));
    {
        PhoneSimConfig cfg;
        cfg.busDir = rig.busDir;
        PhoneSim first(cfg);
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
        rig.station->OnAllReset();
        // The replaced downloader lets the phone go; its removal is handled
        // (a removal enables ALL RESET) before Start is pressed.
        rig.view.events.clear();
        ASSERT_TRUE(rig.RunUntil([&] { return first.Wait(0); }, 10000));
        ASSERT_TRUE(rig.RunUntil(
            [&] {
                const auto& ev = rig.view.events;
                return std::find(ev.begin(), ev.end(), "enable 1067 on") != ev.end();
            },
            10000));
    }

    rig.view.events.clear();
    rig.station->OnStartDownload();
    rig.loop.Pump();  // the start command
    EXPECT_FALSE(rig.station->IsRunning());
    EXPECT_TRUE(rig.station->IsSlotFree(0));
    EXPECT_FALSE(rig.station->IsAwaitingPort(0));
    EXPECT_TRUE(rig.view.Enabled(IDC_ALL_RESET));
    EXPECT_FALSE(rig.view.Enabled(IDC_START_DOWNLOAD));
    EXPECT_TRUE(rig.view.boxes.empty());

    PhoneSim second(img.Phone(rig.busDir, row.eboot, row.pda, row.phone));
    ASSERT_TRUE(second.Start()) << second.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.HasBox(COMPLETED); }, 60000))
        << "caption: " << rig.view.caption << "\nlog:\n"
        << rig.view.log;
    ASSERT_TRUE(rig.RunUntil([&] { return second.Wait(0); }, 10000));
    EXPECT_TRUE(second.Report().Passed()) << second.Report().Summary();
    // While it ran, ALL RESET was taken away again and Start never offered.
    const auto& ev = rig.view.events;
    EXPECT_NE(std::find(ev.begin(), ev.end(), "enable 1067 off"), ev.end());
    EXPECT_EQ(std::find(ev.begin(), ev.end(), "enable 1068 on"), ev.end());
    rig.RunUntil([&] { return !rig.station->IsRunning(); }, 5000);
    EXPECT_TRUE(rig.station->IsSlotFree(0));
}

INSTANTIATE_TEST_SUITE_P(Rows, StartWithNoLink,
                         testing::Values(StartRow{true, false, false},
                                         StartRow{false, false, true}),
                         RowName);

// An image choice while the PDA image is being sent is refused, and the phone
// receives the images chosen before Start byte for byte; after the run the
// same choice is taken.
TEST(StationDevices, ChoiceDuringTheRunCannotChangeWhatIsSent) {
    constexpr char BUSY[] = "Images cannot be changed while a download is running.";
    const ImageSet img(EBOOT_SIZE, 400000, PHONE_SIZE);
    StationRig rig;
    ASSERT_TRUE(img.WriteTo(rig.dir));
    rig.Init();
    rig.Choose(&COrvaneStation::OnEbootImage, rig.Path("e.nb0"));
    rig.Choose(&COrvaneStation::OnPdaImage, rig.Path("p.bin"));
    ASSERT_TRUE(WriteBytes(rig.Path("other.bin"), Pattern(1000, 77)));

    PhoneSim phone(img.Phone(rig.busDir, true, true, false));
    ASSERT_TRUE(phone.Start()) << phone.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
    rig.station->OnStartDownload();
    ASSERT_TRUE(rig.RunUntil([&] { return phone.Report().os.received > 0; }, 30000));

    rig.Choose(&COrvaneStation::OnPdaImage, rig.Path("other.bin"));
    rig.Choose(&COrvaneStation::OnEbootImage, rig.Path("other.bin"));
    rig.Choose(&COrvaneStation::OnOneFileImgOpen, rig.Path("other.bin"));
    EXPECT_EQ(rig.view.boxes, (std::vector<std::string>{BUSY, BUSY, BUSY}));
    EXPECT_EQ(rig.station->Info().dwOsLen, 400000u);

    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.HasBox(COMPLETED); }, 60000)) << rig.view.log;
    ASSERT_TRUE(rig.RunUntil([&] { return phone.Wait(0); }, 10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
    // The worker posts the end before it has returned: the choice is taken once
    // nothing of the download is left, which is what the refusal reads.
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.station->DownloadInProgress(); }, 5000));
    rig.Choose(&COrvaneStation::OnPdaImage, rig.Path("other.bin"));
    EXPECT_EQ(rig.station->Info().dwOsLen, 1000u);
    EXPECT_TRUE(rig.station->IsChecked(IDC_CHECK_PDA));
}

// After a failed EBOOT open, Start answers "Not Open File" although a PDA image
// is loaded, and the controls Start disabled stay disabled.
TEST(StationDevices, NotOpenFileAfterFailedEbootOpen) {
    Images img;
    StationRig rig;
    ASSERT_TRUE(StartWith(rig, img, false, true, false));
    rig.Choose(&COrvaneStation::OnEbootImage, rig.Path("missing.nb0"));
    ASSERT_TRUE(rig.view.HasBox("Can not open file!!"));

    PhoneSimConfig cfg;
    cfg.busDir = rig.busDir;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
    rig.station->OnStartDownload();
    rig.Settle(100);
    EXPECT_EQ(rig.view.boxes.back(), "Not Open File");
    EXPECT_FALSE(rig.station->IsRunning());
    EXPECT_FALSE(rig.view.Enabled(IDC_START_DOWNLOAD));
    EXPECT_FALSE(rig.view.Enabled(IDC_CHECK_PDA));
}

// A packaged upgrader: its texts, and a second phone gets the same images.
TEST(StationUpgrader, PackagedRunTwiceWritesTheSameImages) {
    Images img;
    StationRig rig(Variant::Upgrader);
    WriteBytes(rig.Path("upgrader"), Pattern(3000, 9));
    ASSERT_TRUE(img.WriteTo(rig.dir));
    PackageSources src = ImageSet::PackageIn(rig.dir, "upgrader");
    src.dwEfsClear = 1;
    const PackResult packed = WritePackage(src, rig.Path("packaged"));
    ASSERT_TRUE(packed.bOk) << packed.strError;

    rig.Init(rig.Path("packaged"));
    rig.Settle(50);
    EXPECT_EQ(rig.view.caption, "Connect your device to the PC");
    EXPECT_FALSE(rig.view.Enabled(IDC_START_DOWNLOAD));
    EXPECT_TRUE(rig.station->IsImageOpened());

    PhoneSimConfig cfg = img.Phone(rig.busDir);
    cfg.runs = 2;
    cfg.expectEfsClear = true;
    cfg.expectBootUpdate = false;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();

    CDownLoad* first = nullptr;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(rig.RunUntil(
            [&] {
                return rig.view.Enabled(IDC_START_DOWNLOAD) &&
                       rig.view.caption == "The device is ready to be downloaded.";
            },
            30000))
            << rig.view.caption;
        // The second phone's arrival reuses the slot's downloader.
        if (run == 0) first = rig.station->Downloader(0);
        EXPECT_EQ(rig.station->Downloader(0), first);
        rig.view.boxes.clear();
        rig.station->OnStartDownload();
        EXPECT_FALSE(rig.view.Enabled(IDC_START_DOWNLOAD));
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.HasBox(COMPLETED); }, 60000))
            << rig.view.caption;
        rig.RunUntil([&] { return !rig.station->IsRunning(); }, 5000);
    }
    ASSERT_TRUE(rig.RunUntil([&] { return phone.Wait(0); }, 10000));
    const auto reports = phone.Reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& r : reports) {
        EXPECT_TRUE(r.Passed()) << r.Summary();
        EXPECT_TRUE(r.eboot.complete && r.os.complete && r.efsCleared) << r.Summary();
        EXPECT_EQ(r.ending, "modem done");
    }
    EXPECT_EQ(reports[0].os.crc32, reports[1].os.crc32);
    // The upgrader has no status label and writes no device-event log.
    EXPECT_TRUE(rig.view.colours.empty());
    EXPECT_FALSE(std::filesystem::exists(rig.Path(DEVICE_LOG_FILE)));
}

}  // namespace
