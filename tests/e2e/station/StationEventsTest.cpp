// The station's run events with the virtual phone: the downloader's events and
// the station's own arrivals and removals reach the front end's listener on the
// UI thread, in order, stamped with the slot's USB path.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/station/StationRig.h"
#include "phonesim/PhoneSim.h"
#include "support/ImageSet.h"

namespace {

// What a listener saw.
struct Seen {
    std::vector<RunEvent> events;
    bool offUiThread = false;

    void Listen(COrvaneStation& station) {
        const std::thread::id ui = std::this_thread::get_id();
        station.SetRunEventListener([this, ui](const RunEvent& e) {
            if (std::this_thread::get_id() != ui) offUiThread = true;
            events.push_back(e);
        });
    }
    std::vector<RunEvent> Ends() const {
        std::vector<RunEvent> ends;
        for (const RunEvent& e : events)
            if (e.kind == RunEventKind::End) ends.push_back(e);
        return ends;
    }
    // The kinds in order, without the log and with a run of progress as one;
    // arrivals and removals with what came or went.
    std::vector<std::string> Outline() const {
        std::vector<std::string> outline;
        for (const RunEvent& e : events) {
            if (e.kind == RunEventKind::Log) continue;
            std::string item(KindName(e.kind));
            if (e.kind == RunEventKind::Arrival || e.kind == RunEventKind::Removal)
                item += " " + std::string(DeviceName(e.device)) +
                        (e.comPort ? " COM" + std::to_string(e.comPort) : "");
            if (e.kind == RunEventKind::Phase) item += " " + std::string(PhaseName(e.phase));
            if (e.kind == RunEventKind::End) item += " " + std::string(OutcomeName(e.outcome));
            if (outline.empty() || outline.back() != item) outline.push_back(item);
        }
        return outline;
    }
};

struct StationEvents : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(images.WriteTo(rig.dir));
        seen.Listen(*rig.station);
        rig.Init();
        rig.ChooseImages();
    }
    // Starts as soon as Start is offered, then runs until the run has ended.
    void RunToEnd(PhoneSim& phone) {
        ASSERT_TRUE(phone.Start()) << phone.Error();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
        rig.station->OnStartDownload();
        ASSERT_TRUE(rig.RunUntil([&] { return !seen.Ends().empty(); }, 60000)) << rig.view.log;
    }
    StationRig rig;
    ImageSet images{3000, 30000, 0x00380000 + 4096};
    Seen seen;
};

// The phone sits in socket 1-1.2: its interface's arrival stamps the path on
// the slot's events.
TEST_F(StationEvents, AWholeRunInOrderOnTheUiThread) {
    PhoneSimConfig cfg = images.Phone(rig.busDir);
    cfg.comPort = 12;
    cfg.usbPath = "1-1.2";
    PhoneSim phone(cfg);
    RunToEnd(phone);
    ASSERT_TRUE(rig.RunUntil([&] { return phone.Wait(0); }, 10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
    // The port goes once the phone has ended.
    ASSERT_TRUE(rig.RunUntil([&] { return seen.events.back().kind == RunEventKind::Removal; }));

    EXPECT_FALSE(seen.offUiThread);
    EXPECT_EQ(seen.Outline(),
              (std::vector<std::string>{"arrival interface", "start", "phase EBOOT", "progress",
                                        "phase PDA", "progress", "removal interface",
                                        "arrival port COM12", "phase PHONE", "progress",
                                        "end completed", "removal port COM12"}));
    std::string logged;
    int lastPercent = -1;
    RunPhase lastPhase = RunPhase::None;
    for (const RunEvent& e : seen.events) {
        EXPECT_EQ(e.slot, 0);
        EXPECT_EQ(e.usbPath, "1-1.2");
        if (e.kind == RunEventKind::Log) logged += e.text;
        if (e.kind == RunEventKind::Progress) {
            // Each progress event is a change of the phase's percentage.
            if (e.phase == lastPhase) {
                EXPECT_NE(e.percent, lastPercent);
            }
            lastPhase = e.phase;
            lastPercent = e.percent;
        }
    }
    EXPECT_EQ(logged, rig.view.log) << "the log events are what the log window shows";
    EXPECT_EQ(seen.Ends()[0].text, "Download Completed...");
}

// The phone unplugged in phase 2: the run ends once, removed.
TEST_F(StationEvents, UnpluggedInPhase2EndsRemoved) {
    PhoneSimConfig cfg = images.Phone(rig.busDir);
    cfg.faults.unplugAt = FaultPoint{SimStep::OsAck, 5, 1};
    PhoneSim phone(cfg);
    RunToEnd(phone);
    rig.Settle(200);
    const auto ends = seen.Ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].cause, EndCause::Removed);
    EXPECT_EQ(ends[0].outcome, RunOutcome::Failed);
    EXPECT_EQ(ends[0].phase, RunPhase::OsImage);
    EXPECT_EQ(ends[0].text, "[Phase 2] TIME OUT. Can't Access Device..");
}

}  // namespace
