// The modem phase against a virtual phone whose replies leave some time after
// their frames while it goes on reading (as over a real USB-serial link): each
// reply must be paired with its own frame, and a refused or missed block must
// never end in a completed run.
#include <gtest/gtest.h>

#include <memory>

#include "engine/DownLoad.h"
#include "phonesim/PhoneSim.h"
#include "support/EngineWindow.h"
#include "support/ImageSet.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

constexpr DWORD CODE_START = 0x00380000;
constexpr int RUN_BOUND_MS = 60000;
// Replies as late as a USB-serial link makes them, and later than a jump's bound.
constexpr unsigned LINK_LATENCY_MS = 20;
constexpr unsigned PAST_THE_JUMP_BOUND_MS = 1200;

class ModemLatency : public ::testing::Test {
protected:
    // The window and the phone for a PHONE-only run of an image with `codeBlocks`
    // CODE blocks, the phone's port already there; the phone answers the wake-up
    // jumps too and replies `latencyMs` after each frame.
    void Prepare(std::size_t codeBytes, unsigned latencyMs, bool everyArea = false) {
        img = std::make_unique<ImageSet>(16, 16, CODE_START + codeBytes);
        ASSERT_TRUE(img->WriteTo(dir.Path()));
        window = std::make_unique<EngineWindow>(BusDir(),
                                                EngineWindow::Options{nullptr, RUN_BOUND_MS});
        window->Select(false, false, true);
        ASSERT_TRUE(window->m_phone.Load(dir / "m.bin"));
        ASSERT_TRUE(window->m_phone.BuildBlocks());
        cfg = img->Phone(BusDir(), false, false, true);
        cfg.startIn = StartMode::Modem;
        cfg.comPort = 4;
        cfg.wakeJumps = 0;
        cfg.replyLatencyMs = latencyMs;
        if (everyArea) {
            window->State().bEfsClear = true;
            window->SetChecked(IDC_BOOT_UPDATE, true);
            cfg.expectEfsClear = true;
            cfg.expectBootUpdate = true;
        }
    }
    // Runs the phase to its end; the phone's report.
    PhoneSimReport RunToEnd() {
        PhoneSim sim(cfg);
        EXPECT_TRUE(sim.Start()) << sim.Error();
        EXPECT_TRUE(window->Run([&] { return window->m_portOpen.load(); }));
        window->Start();
        EXPECT_TRUE(window->Run([&] { return window->m_finished > 0; })) << window->Log();
        EXPECT_TRUE(window->WorkerEnds());
        EXPECT_TRUE(sim.Wait(RUN_BOUND_MS));
        return sim.Report();
    }
    EndCause Cause() {
        const auto ends = window->Ends();
        EXPECT_EQ(ends.size(), 1u);
        return ends.empty() ? EndCause::Stopped : ends.back().cause;
    }
    const SimArea* Code(const PhoneSimReport& r) {
        for (const SimArea& a : r.areas)
            if (a.name == "CODE") return &a;
        return nullptr;
    }
    std::string BusDir() const { return dir.Path() + "/bus"; }

    TempDir dir{"orvane-modem-latency"};
    std::unique_ptr<ImageSet> img;
    std::unique_ptr<EngineWindow> window;
    PhoneSimConfig cfg;
};

TEST_F(ModemLatency, AnsweredWakeUpsAndLateRepliesCompleteEveryAreaVerified) {
    Prepare(9000, LINK_LATENCY_MS, true);
    const PhoneSimReport r = RunToEnd();
    EXPECT_TRUE(r.Passed()) << r.Summary();
    EXPECT_TRUE(r.violations.empty()) << r.violations.front();
    EXPECT_EQ(r.areas.size(), 6u);  // CODE and the five boot areas
    EXPECT_EQ(CauseName(Cause()), CauseName(EndCause::None));
    EXPECT_TRUE(window->Run([&] { return window->m_boxes > 0; }));
}

TEST_F(ModemLatency, RefusedBlockFailsAndNothingFollowsIt) {
    Prepare(9000, LINK_LATENCY_MS);
    cfg.faults.nakAt.push_back({SimStep::Block, 2, 1});
    const PhoneSimReport r = RunToEnd();
    EXPECT_EQ(CauseName(Cause()), CauseName(EndCause::BlockRefused));
    ASSERT_NE(Code(r), nullptr);
    EXPECT_EQ(Code(r)->blocksReceived, 3u) << "block 3 was sent";
    EXPECT_TRUE(r.violations.empty()) << r.violations.front();
}

// Replies later than a jump's bound cannot always be paired, but a run whose
// phone refused a block never ends completed: neither with replies on their way
// while the phone reads on, nor with a phone that answers each frame late
// before it reads the next. Without a refusal, a completed run is a verified one.
TEST_F(ModemLatency, RepliesPastTheJumpBoundNeverCompleteARefusedBlock) {
    struct Case {
        const char* what;
        bool heldBack;  // the phone holds each answer back instead of reading on
        bool refuse;
    };
    for (const Case c : {Case{"late replies, block 1 refused", false, true},
                         Case{"answers held back, block 1 refused", true, true},
                         Case{"late replies", false, false}}) {
        SCOPED_TRACE(c.what);
        Prepare(2048, c.heldBack ? 0 : PAST_THE_JUMP_BOUND_MS);
        if (c.heldBack) {
            cfg.wakeJumps = 2;
            cfg.faults.slowReplyMs = PAST_THE_JUMP_BOUND_MS;
        }
        if (c.refuse) cfg.faults.nakAt.push_back({SimStep::Block, 1, 1});
        const PhoneSimReport r = RunToEnd();
        const EndCause cause = Cause();
        if (c.refuse) {
            EXPECT_NE(CauseName(cause), CauseName(EndCause::None)) << r.Summary();
        } else if (cause == EndCause::None) {
            const SimArea* code = Code(r);
            ASSERT_NE(code, nullptr);
            EXPECT_EQ(code->blocksMatching, code->blocksExpected) << r.Summary();
            EXPECT_EQ(code->blocksRefused, 0u);
        }
        window.reset();
    }
}

// A modem that acknowledges the jump and then says nothing: the erase exchange,
// all its tries, ends within the area's erase bound, and no block follows.
TEST_F(ModemLatency, SilentAfterTheJumpEndsAsATimeOutWithinTheEraseBound) {
    ScopedEnv bound("ORVANE_ERASE_LIMIT_MS", "1500");
    Prepare(2048, LINK_LATENCY_MS);
    cfg.faults.silentFrom = FaultPoint{SimStep::Erase, 0, 1};
    const PhoneSimReport r = RunToEnd();
    EXPECT_EQ(CauseName(Cause()), CauseName(EndCause::AckTimeout));
    ASSERT_NE(Code(r), nullptr);
    EXPECT_EQ(Code(r)->blocksReceived, 0u);
}

}  // namespace
