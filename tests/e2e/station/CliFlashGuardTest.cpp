// orvane-cli flash with logind on a private system bus (python-dbusmock): the
// run takes the sleep lock and gives it back at its end, completed or failed;
// without a bus the run goes on, and nothing is said of it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "e2e/station/CliFlashRig.h"
#include "support/Files.h"
#include "support/PrivateSystemBus.h"
#include "support/ScopedEnv.h"
#include "support/StuckBus.h"
#include "support/WaitFor.h"

namespace {

// Bound of the wait for the mock to see the lock's descriptor closed.
constexpr int kMockSeesMs = 30000;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct CliFlashGuard : CliFlashRig {
    void SetUp() override {
        CliFlashRig::SetUp();
        if (const std::string missing = PrivateSystemBus::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
    }
};

TEST_F(CliFlashGuard, TheRunHoldsTheSleepLockUntilItsEnd) {
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.Running());
    const std::string log = bus.StartMock("org.freedesktop.login1", {"--template", "logind"});
    ASSERT_FALSE(log.empty());
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed run" : "completed run");
        PhoneSimConfig cfg = Phone();
        if (fails) cfg.faults.nakAt = {{SimStep::Block, 1, 1}};
        PhoneSim phone(cfg);
        ASSERT_TRUE(phone.Start()) << phone.Error();
        const CliRun r = Flash(AllImages());
        EXPECT_EQ(r.rc, fails ? CLI_FAILED : 0) << r.err;
        EXPECT_EQ(Count(ReadText(log),
                        "Inhibit \"sleep:idle\" \"Orvane\" "
                        "\"writing firmware into a phone\" \"block\""),
                  fails ? 2u : 1u);
        EXPECT_TRUE(WaitFor([] { return ListInhibitors().empty(); }, kMockSeesMs))
            << "given back at the run's end";
        ASSERT_TRUE(phone.Wait(10000));
    }
}

TEST_F(CliFlashGuard, WithoutABusTheRunGoesOn) {
    ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
    PhoneSim phone(Phone());
    ASSERT_TRUE(phone.Start()) << phone.Error();
    const CliRun r = Flash(AllImages());
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("bus"), std::string::npos) << r.err;
    ASSERT_TRUE(phone.Wait(10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
}

// A bus daemon that accepts the connection and never answers holds up
// neither the run nor the command's end beyond the guard's bound: the flash
// ends as it does without a bus (seconds), not after sd-bus's 90 s handshake.
TEST_F(CliFlashGuard, AStuckBusHoldsUpNeitherTheRunNorItsEnd) {
    StuckBus stuck;
    ASSERT_TRUE(stuck.Listening());
    PhoneSim phone(Phone());
    ASSERT_TRUE(phone.Start()) << phone.Error();
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = Flash(AllImages());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.rc, 0) << r.err;
    // The run itself, plus one bound at its beginning and slack for a loaded
    // machine; far below the 90 s the handshake took.
    EXPECT_LT(took, std::chrono::seconds(30));
    ASSERT_TRUE(phone.Wait(10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
}

}  // namespace
