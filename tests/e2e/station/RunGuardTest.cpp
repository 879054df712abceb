// The stations tell their run guard when each phone's run begins and ends,
// whatever ended it, and put what it says into the run's log; a guard that is
// slow to answer holds up no run.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "e2e/station/MultiStationRig.h"
#include "e2e/station/StationRig.h"
#include "phonesim/PhoneSim.h"
#include "support/ImageSet.h"

namespace {

constexpr char kNotice[] = "the guard's line for the run's log";

// Records the calls; its beginnings wait until the test lets them go.
class FakeRunGuard final : public IRunGuard {
public:
    explicit FakeRunGuard(bool heldUntilLetGo = false) : m_held(heldUntilLetGo) {}
    std::string RunBegins(int slot, const std::string& usbPath) override {
        std::unique_lock lock(m_mutex);
        m_calls.push_back("begins " + std::to_string(slot) + " " + usbPath);
        m_letGo.wait(lock, [this] { return !m_held; });
        return kNotice;
    }
    std::string ModemPhaseBegins(int slot) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("modem phase " + std::to_string(slot));
        return {};
    }
    void RunEnds(int slot) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("ends " + std::to_string(slot));
    }
    int NewsFd() override { return -1; }
    void TakeNews() override {}
    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void LetGo() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_letGo.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_letGo;
    bool m_held;
    std::vector<std::string> m_calls;
};

struct SingleStationGuard : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(images.WriteTo(rig.dir));
        rig.station->SetRunEventListener([this](const RunEvent& e) { events.push_back(e); });
        rig.station->SetRunGuard(guard);
        rig.Init();
        rig.ChooseImages();
    }
    // Starts once the phone's interface is open; runs until the run's end.
    void RunToEnd(PhoneSim& phone) {
        ASSERT_TRUE(phone.Start()) << phone.Error();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
        rig.Settle(100);
        EXPECT_EQ(guard->Calls(), std::vector<std::string>{})
            << "an open link is no run until the start";
        rig.station->OnStartDownload();
        ASSERT_TRUE(rig.RunUntil([&] { return Ended(); }, 60000)) << rig.view.log;
    }
    bool Ended() const {
        for (const RunEvent& e : events)
            if (e.kind == RunEventKind::End) return true;
        return false;
    }
    StationRig rig;
    ImageSet images{3000, 30000, 0x00380000 + 4096};
    std::shared_ptr<FakeRunGuard> guard = std::make_shared<FakeRunGuard>();
    std::vector<RunEvent> events;
};

// A whole run: the guard holds from the start to the end; its line is in the
// log window and in the run's log events.
TEST_F(SingleStationGuard, AWholeRunIsGuardedFromItsStartToItsEnd) {
    PhoneSimConfig cfg = images.Phone(rig.busDir);
    cfg.usbPath = "1-1.2";
    PhoneSim phone(cfg);
    RunToEnd(phone);
    ASSERT_TRUE(rig.RunUntil([&] { return guard->Calls().size() == 3; }));
    EXPECT_EQ(guard->Calls(),
              (std::vector<std::string>{"begins 0 1-1.2", "modem phase 0", "ends 0"}));
    EXPECT_NE(rig.view.log.find(std::string(kNotice) + "\r\n"), std::string::npos) << rig.view.log;
    std::string logged;
    for (const RunEvent& e : events)
        if (e.kind == RunEventKind::Log) logged += e.text;
    EXPECT_NE(logged.find(kNotice), std::string::npos);
}

// A run that fails (the phone unplugged in phase 2) gives the guard back too.
TEST_F(SingleStationGuard, AFailedRunEndsItsGuard) {
    PhoneSimConfig cfg = images.Phone(rig.busDir);
    cfg.usbPath = "1-1.2";
    cfg.faults.unplugAt = FaultPoint{SimStep::OsAck, 5, 1};
    PhoneSim phone(cfg);
    RunToEnd(phone);
    ASSERT_TRUE(rig.RunUntil([&] { return guard->Calls().size() == 2; }));
    EXPECT_EQ(guard->Calls(), (std::vector<std::string>{"begins 0 1-1.2", "ends 0"}));
}

// A phone present before the program started: its run is guarded with its
// path, as one that arrives later.
TEST(SingleStationGuardOrder, APhonePresentBeforeTheProgramIsGuarded) {
    StationRig rig;
    ImageSet images{3000, 30000, 0x00380000 + 4096};
    ASSERT_TRUE(images.WriteTo(rig.dir));
    auto guard = std::make_shared<FakeRunGuard>();
    rig.station->SetRunGuard(guard);
    PhoneSimConfig cfg = images.Phone(rig.busDir);
    cfg.usbPath = "1-1.2";
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    rig.Settle(100);
    rig.Init();
    rig.ChooseImages();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.view.Enabled(IDC_START_DOWNLOAD); }));
    rig.station->OnStartDownload();
    ASSERT_TRUE(rig.RunUntil([&] { return guard->Calls().size() == 3; }, 60000)) << rig.view.log;
    EXPECT_EQ(guard->Calls(),
              (std::vector<std::string>{"begins 0 1-1.2", "modem phase 0", "ends 0"}));
    ASSERT_TRUE(phone.Wait(10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
}

// A guard that does not answer (a stuck system bus) holds up no phone: both
// are written while it waits.
TEST(MultiStationGuard, PhonesAreWrittenWhileTheGuardWaits) {
    MultiStationRig rig;
    rig.Choose(true, true, true);
    auto guard = std::make_shared<FakeRunGuard>(true);
    rig.Start({}, guard);
    std::vector<std::unique_ptr<PhoneSim>> phones;
    const char* paths[] = {"3-1", "3-2"};
    for (unsigned i = 0; i < 2; ++i) {
        phones.push_back(
            std::make_unique<PhoneSim>(rig.Phone(i, static_cast<int>(3 + i), paths[i])));
        ASSERT_TRUE(phones.back()->Start()) << phones.back()->Error();
    }
    ASSERT_TRUE(rig.RunUntil([&] { return rig.station->Ended() == 2; }));
    for (const char* path : paths) EXPECT_TRUE(rig.PhoneAt(path)->Completed()) << path;
    guard->LetGo();
    // The run whose beginning the guard was held in goes on to its modem phase
    // and its end; the other run ended before the guard reached it, and is
    // not asked of it at all.
    ASSERT_TRUE(rig.RunUntil([&] { return guard->Calls().size() == 3; }));
    rig.RunUntil([] { return false; }, 100);
    const std::vector<std::string> calls = guard->Calls();
    ASSERT_EQ(calls.size(), 3u);
    const std::string slot = calls[2].substr(calls[2].find(' ') + 1);
    EXPECT_EQ(calls[1], "modem phase " + slot);
    EXPECT_EQ(calls[2], "ends " + slot);
    const std::string path = rig.PhoneAt("3-1")->slot == std::stoi(slot) ? "3-1" : "3-2";
    EXPECT_EQ(calls[0], "begins " + slot + " " + path);
    for (const RunEvent& e : rig.Events(RunEventKind::Log))
        EXPECT_EQ(e.text.find(kNotice), std::string::npos) << "phone " << e.phone;
}

// The station ended mid-run: the guard is given back before it goes.
TEST(MultiStationGuard, AStoppedStationEndsItsGuard) {
    MultiStationRig rig;
    rig.Choose(true, true, true);
    auto guard = std::make_shared<FakeRunGuard>();
    rig.Start({}, guard);
    PhoneSimConfig cfg = rig.Phone(0, 3, "3-1");
    cfg.faults.silentFrom = FaultPoint{SimStep::OsAck, 5};
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    ASSERT_TRUE(
        rig.RunUntil([&] { return rig.Has(RunEventKind::Phase, "3-1", RunPhase::OsImage); }));
    ASSERT_TRUE(rig.RunUntil([&] { return guard->Calls().size() == 1; }));
    rig.station.reset();
    EXPECT_EQ(guard->Calls(), (std::vector<std::string>{"begins 0 3-1", "ends 0"}));
}

}  // namespace
