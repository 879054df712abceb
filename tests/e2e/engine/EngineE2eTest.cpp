// The engine against the virtual phone on a virtual bus: the test plays the main
// window (device changes turned into arrivals, the operator's start), the phone
// checks what it received.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "phonesim/PhoneSim.h"
#include "support/EngineWindow.h"
#include "support/ImageSet.h"
#include "support/TempDir.h"

namespace {

using Window = EngineWindow;
constexpr DWORD CODE_START = 0x00380000;
// Bound of every wait of a run; far above what a run takes.
constexpr int RUN_BOUND_MS = 30000;

class EngineE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_TRUE(img.WriteTo(dir.Path()));
        NewWindow();
    }
    void TearDown() override { window.reset(); }

    // A fresh main window holding the three images, watching the bus.
    void NewWindow() {
        window.reset();
        window = std::make_unique<Window>(BusDir(), Window::Options{nullptr, RUN_BOUND_MS});
        window->SetEboot(img.eboot);
        window->SetOs(img.os);
        window->m_info.dwPhoneLen = static_cast<DWORD>(img.phone.size());
        ASSERT_TRUE(window->m_phone.Load(dir / "m.bin"));
        ASSERT_TRUE(window->m_phone.BuildBlocks());
    }
    std::string BusDir() const { return dir.Path() + "/bus"; }

    PhoneSimConfig Config(bool e, bool p, bool ph) {
        PhoneSimConfig cfg = img.Phone(BusDir(), e, p, ph);
        cfg.comPort = 4;
        cfg.portDelayMs = 50;
        cfg.completeLingerMs = 500;
        cfg.osRequestSizes = {5000, 1008, 20000};
        return cfg;
    }

    TempDir dir{"orvane-engine-e2e"};
    std::unique_ptr<Window> window;
    const ImageSet img{2600, 70000, CODE_START + 9000};
};

struct StartRow {
    bool eboot, pda, phone;
};

// Every row of the start table through the operator's start and the arrivals.
TEST_F(EngineE2e, StartTableRows) {
    const StartRow rows[] = {{true, false, false}, {false, true, false}, {true, true, false},
                             {true, false, true},  {false, true, true},  {true, true, true},
                             {false, false, true}};
    for (const StartRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.eboot) + std::to_string(row.pda) +
                     std::to_string(row.phone));
        NewWindow();
        window->Select(row.eboot, row.pda, row.phone);

        PhoneSim sim(Config(row.eboot, row.pda, row.phone));
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(window->Run([&] { return window->m_usbOpen.load(); }));
        window->Start();
        ASSERT_TRUE(window->Run([&] { return window->m_boxes > 0 && window->m_finished > 0; }))
            << window->Log();
        ASSERT_TRUE(window->WorkerEnds());
        EXPECT_FALSE(window->State().bRunning);
        ASSERT_TRUE(sim.Wait(RUN_BOUND_MS));
        const PhoneSimReport r = sim.Report();
        EXPECT_TRUE(r.Passed()) << r.Summary();
        EXPECT_EQ(r.ending, row.phone ? "modem done" : "complete");
        EXPECT_EQ(r.eboot.complete, row.eboot);
        EXPECT_EQ(r.os.complete, row.pda);
        EXPECT_EQ(r.handedOver, row.phone);
        EXPECT_EQ(window->m_boxes, 1);
        EXPECT_EQ(window->m_finished, 1);
        EXPECT_EQ(window->LastProgress(), "Download Completed...");
        window.reset();
    }
}

// PHONE only with the COM port already open when the operator starts.
TEST_F(EngineE2e, PhoneOnlyWithPortAlreadyOpen) {
    window->Select(false, false, true);
    PhoneSimConfig cfg = Config(false, false, true);
    cfg.startIn = StartMode::Modem;
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ASSERT_TRUE(window->Run([&] { return window->m_portOpen.load(); }));
    EXPECT_FALSE(window->m_dl->IsWorkerRunning());
    window->Start();
    ASSERT_TRUE(window->Run([&] { return window->m_boxes > 0 && window->m_finished > 0; }));
    ASSERT_TRUE(window->WorkerEnds());
    ASSERT_TRUE(sim.Wait(RUN_BOUND_MS));
    EXPECT_TRUE(sim.Report().Passed()) << sim.Report().Summary();
    EXPECT_EQ(sim.Report().ending, "modem done");
}

// The phone unplugged in each phase: the run ends on the phase's failure path.
TEST_F(EngineE2e, UnplugDuringEachPhase) {
    // One finish message each: a failed phase 1 ends the run, and its worker
    // begins no phase 2; a failed block ends the modem phase's run once.
    const std::tuple<SimStep, unsigned, int> points[] = {
        {SimStep::EbootRequest, 1, 1}, {SimStep::OsAck, 5, 1}, {SimStep::Block, 3, 1}};
    for (auto [step, n, finishes] : points) {
        SCOPED_TRACE(SimStepName(step));
        NewWindow();
        window->Select(true, true, true);
        PhoneSimConfig cfg = Config(false, false, false);
        cfg.faults.unplugAt = FaultPoint{step, n, 1};
        PhoneSim sim(cfg);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(window->Run([&] { return window->m_usbOpen.load(); }));
        window->Start();
        ASSERT_TRUE(window->Run([&, finishes = finishes] {
            return window->m_finished >= finishes;
        })) << window->Log();
        ASSERT_TRUE(window->WorkerEnds());
        EXPECT_EQ(window->m_finished, finishes);
        EXPECT_EQ(window->m_boxes, 0);
        ASSERT_TRUE(sim.Wait(RUN_BOUND_MS));
        EXPECT_EQ(sim.Report().ending, "unplugged");
        window.reset();
    }
}

}  // namespace
