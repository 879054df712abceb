// What the window shows an operator between runs: a phone pulled before Start,
// and a Start kept for a phone not there yet.
#include <gtest/gtest.h>

#include <memory>

#include "e2e/station/StationRig.h"
#include "engine/Messages.h"
#include "image/Package.h"
#include "phonesim/PhoneSim.h"
#include "support/ImageSet.h"
#include "support/WaitFor.h"

namespace {

constexpr char KEPT[] = "Start kept: the next phone connected is written.";

struct Images : ImageSet {
    Images() : ImageSet(5000, 40000, 0x00380000 + 4096) {}
};

// Starts the rig with the images: chosen through the buttons, or packaged in the upgrader.
bool StartWithImages(StationRig& rig, const Images& img, Variant variant) {
    if (!img.WriteTo(rig.dir)) return false;
    if (variant == Variant::Downloader) {
        rig.Init();
        rig.ChooseImages();
        return true;
    }
    WriteBytes(rig.Path("upgrader"), Pattern(3000, 9));
    if (!WritePackage(ImageSet::PackageIn(rig.dir, "upgrader"), rig.Path("packaged")).bOk)
        return false;
    rig.Init(rig.Path("packaged"));
    return true;
}

// The run ends with the completion box, and the phone's own report shows every
// image verified.
void ExpectWrittenWhole(StationRig& rig, PhoneSim& phone) {
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.HasBox("Download completed!!"); }, 30000))
        << rig.view.log;
    ASSERT_TRUE(rig.RunUntil([&] { return phone.Wait(0); }, 10000));
    const PhoneSimReport r = phone.Report();
    EXPECT_TRUE(r.Passed() && r.eboot.complete && r.os.complete) << r.Summary();
    EXPECT_EQ(r.ending, "modem done");
}

TEST(StationOperator, APhonePulledBeforeStartShowsTheSlotEmpty) {
    for (Variant variant : {Variant::Downloader, Variant::Upgrader}) {
        const bool up = variant == Variant::Upgrader;
        SCOPED_TRACE(up ? "upgrader" : "engineering downloader");
        Images img;
        FakeClock clock;
        StationRig rig(variant, &clock);
        ASSERT_TRUE(StartWithImages(rig, img, variant));
        PhoneSim phone(img.Phone(rig.busDir));
        ASSERT_TRUE(phone.Start()) << phone.Error();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));

        phone.Stop();
        ASSERT_TRUE(rig.RunUntil([&] { return !rig.view.Enabled(IDC_START_DOWNLOAD); }, 5000));
        rig.Settle(100);
        EXPECT_EQ(rig.view.caption, up ? "Connect your device to the PC" : "");
        if (!up) {
            EXPECT_EQ(rig.view.colour, SLOT_YELLOW);
        }
        EXPECT_FALSE(rig.station->IsRunning());
    }
}

// ALL RESET then Start, with a phone pulled before or with none ever opened:
// the Start is kept, the caption says so, and the next phone is written whole.
TEST(StationOperator, AKeptStartSaysSoAndWritesTheNextPhone) {
    for (bool pulledFirst : {true, false}) {
        SCOPED_TRACE(pulledFirst ? "a phone pulled before" : "no phone ever opened");
        Images img;
        FakeClock clock;
        StationRig rig(Variant::Downloader, &clock);
        ASSERT_TRUE(StartWithImages(rig, img, Variant::Downloader));
        if (pulledFirst) {
            PhoneSim gone(img.Phone(rig.busDir));
            ASSERT_TRUE(gone.Start()) << gone.Error();
            ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
            gone.Stop();
            ASSERT_TRUE(rig.RunUntil([&] { return !rig.view.Enabled(IDC_START_DOWNLOAD); }, 5000));
        }
        rig.station->OnAllReset();
        ASSERT_TRUE(rig.view.Enabled(IDC_START_DOWNLOAD));
        rig.station->OnStartDownload();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.caption == KEPT; }, 5000)) << rig.view.caption;
        EXPECT_TRUE(rig.view.Enabled(IDC_ALL_RESET));

        PhoneSimConfig cfg = img.Phone(rig.busDir);
        cfg.portDelayMs = 0;
        PhoneSim next(cfg);
        ASSERT_TRUE(next.Start()) << next.Error();
        ExpectWrittenWhole(rig, next);
    }
}

// The engineering window with its images chosen and one phone on the bus, whose
// OS image follows its EBOOT (no grace to wait out).
struct PhoneWaitingForStart : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(StartWithImages(rig, img, Variant::Downloader));
        PhoneSimConfig cfg = img.Phone(rig.busDir);
        cfg.portDelayMs = 0;
        cfg.nextAfterEboot = NextAfterEboot::Os;
        phone = std::make_unique<PhoneSim>(cfg);
        ASSERT_TRUE(phone->Start()) << phone->Error();
    }
    bool Offered() {
        return rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); });
    }
    Images img;
    FakeClock clock;
    StationRig rig{Variant::Downloader, &clock};
    std::unique_ptr<PhoneSim> phone;
};

// An arrival handed to a slot that already holds a greeted phone (a second
// interface's arrival freed the slot for a moment, or the slot's own opening
// dispatched it) changes nothing: opening the phone again would find it greeted,
// fail, and close the link the Start then writes on.
TEST_F(PhoneWaitingForStart, ASecondArrivalLeavesTheGreetedPhoneWritable) {
    ASSERT_TRUE(Offered());
    rig.station->OnUsbArrived(0);
    rig.station->OnStartDownload();
    ExpectWrittenWhole(rig, *phone);
}

// Two arrivals of the slot wait in the queue when the first is handled: its
// opening pumps messages and meets the second. That one waits until the
// opening has returned, and then finds the phone greeted; handled inside, it
// would greet the phone and the outer opening would reopen the interface and
// close the link the Start then writes on.
TEST_F(PhoneWaitingForStart, AnArrivalMetInsideTheSlotsOpeningWaitsForIt) {
    ASSERT_TRUE(WaitFor([&] { return !phone->InterfaceEntry().empty(); }));
    rig.loop.Post(WM_USB_ARRIVED, 0, 0);
    rig.loop.Post(WM_USB_ARRIVED, 0, 0);
    ASSERT_TRUE(Offered());
    rig.station->OnStartDownload();
    ExpectWrittenWhole(rig, *phone);
    EXPECT_EQ(phone->Reports().size(), 1u) << "the phone was greeted once";
}

// A phone opened and waiting for Start stays ready when another phone is
// connected and pulled meanwhile: that removal is not its own, and closing its
// link would leave its boot loader (which greets once a connection) answering
// nothing.
TEST_F(PhoneWaitingForStart, APhoneWaitingForStartOutlastsAnotherPhonePulled) {
    ASSERT_TRUE(Offered());
    PhoneSimConfig otherCfg = img.Phone(rig.busDir);
    otherCfg.interfaceIndex = 1;
    PhoneSim other(otherCfg);
    ASSERT_TRUE(other.Start()) << other.Error();
    ASSERT_TRUE(WaitFor([&] { return !other.InterfaceEntry().empty(); }));
    rig.Settle();
    other.Stop(3000);
    rig.Settle();

    ASSERT_TRUE(rig.view.Enabled(IDC_START_DOWNLOAD));
    rig.station->OnStartDownload();
    ExpectWrittenWhole(rig, *phone);
}

}  // namespace
