// The run guard against python-dbusmock services on a private system bus: the
// calls a run's beginning makes, what its end gives back, and runs that go on
// when the services or the bus are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "devices/DesktopRunGuard.h"
#include "support/Files.h"
#include "support/PrivateSystemBus.h"
#include "support/ScopedEnv.h"
#include "support/StuckBus.h"
#include "support/WaitFor.h"

namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kModemManager[] = "org.freedesktop.ModemManager1";
constexpr char kModemManagerPath[] = "/org/freedesktop/ModemManager1";
constexpr char kPhoneSyspath[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2";
constexpr char kSleepLock[] = "sleep:idle|Orvane|writing firmware into a phone|block";
constexpr char kLidLock[] = "handle-lid-switch|Orvane|writing firmware into a phone|block";
// Bound of the wait for a mock to see a descriptor closed; far above what it takes.
constexpr int kMockSeesMs = 30000;

// The lines of a mock's call log that name `method`, without their time stamps.
std::vector<std::string> CallsOf(const std::string& log, const std::string& method) {
    std::vector<std::string> calls;
    const std::string text = ReadText(log);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, method.size(), method) == 0 &&
            (line.size() == space + 1 + method.size() || line[space + 1 + method.size()] == ' ')) {
            calls.push_back(line.substr(space + 1));
        }
        at = end + 1;
    }
    return calls;
}

// The phone's USB device as a lookup on the udev bus would find it.
CDesktopRunGuard::DeviceLookup PhoneAt(std::string syspath, bool ignored) {
    return [syspath, ignored](const std::string& usbPath) {
        return usbPath == "1-1.2" ? PhoneUsbDevice{syspath, ignored} : PhoneUsbDevice{};
    };
}

struct RunGuardOnBus : testing::Test {
    void SetUp() override {
        if (const std::string missing = PrivateSystemBus::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        bus = std::make_unique<PrivateSystemBus>();
        ASSERT_TRUE(bus->Running());
    }
    std::string StartLogind() { return bus->StartMock(kLogind, {"--template", "logind"}); }
    // ModemManager with one modem whose Device is `device`; `inhibitCode`
    // answers its InhibitDevice.
    std::string StartModemManager(const std::string& device, const std::string& inhibitCode = "") {
        const std::string log =
            bus->StartMock(kModemManager, {"-m", kModemManager, kModemManagerPath, kModemManager});
        EXPECT_TRUE(AddMockMethod(kModemManager, kModemManagerPath, kModemManager, "InhibitDevice",
                                  "sb", inhibitCode));
        EXPECT_TRUE(AddMockObject(kModemManager, kModemManagerPath,
                                  std::string(kModemManagerPath) + "/Modem/0",
                                  "org.freedesktop.ModemManager1.Modem", "Device", device));
        return log;
    }
    std::unique_ptr<PrivateSystemBus> bus;
};

// One lock of each for the program, against sleep and against the lid
// switch (which logind lets through the sleep lock by default): taken when
// the first run begins, held while any run is open, given back when the last
// ends.
TEST_F(RunGuardOnBus, OneSleepAndLidLockFromTheFirstRunToTheLastEnd) {
    const std::string log = StartLogind();
    ASSERT_FALSE(log.empty());
    CDesktopRunGuard guard(nullptr);
    const std::vector<std::string> locks{kSleepLock, kLidLock};

    EXPECT_EQ(guard.RunBegins(0, "1-1.2"), "");
    EXPECT_EQ(ListInhibitors(), locks);
    guard.RunBegins(1, "1-1.3");
    guard.RunEnds(0);
    EXPECT_EQ(ListInhibitors(), locks);
    EXPECT_EQ(
        CallsOf(log, "Inhibit"),
        (std::vector<std::string>{
            R"(Inhibit "sleep:idle" "Orvane" "writing firmware into a phone" "block")",
            R"(Inhibit "handle-lid-switch" "Orvane" "writing firmware into a phone" "block")"}));

    guard.RunEnds(1);
    EXPECT_TRUE(WaitFor([] { return ListInhibitors().empty(); }, kMockSeesMs));
    // The next run takes them again.
    guard.RunBegins(0, "");
    EXPECT_EQ(ListInhibitors(), locks);
    EXPECT_EQ(CallsOf(log, "Inhibit").size(), 4u);
}

// A guard that goes while runs are open (the program ends) gives back what
// they hold.
TEST_F(RunGuardOnBus, ModemInhibitedForTheRunAndGivenBackAtItsEnd) {
    ASSERT_FALSE(StartLogind().empty());
    const std::string log = StartModemManager(kPhoneSyspath);
    ASSERT_FALSE(log.empty());
    const std::string inhibited = std::string("InhibitDevice \"") + kPhoneSyspath + "\" True";
    const std::string givenBack = std::string("InhibitDevice \"") + kPhoneSyspath + "\" False";

    for (const bool endedByGuardsEnd : {false, true}) {
        SCOPED_TRACE(endedByGuardsEnd ? "the guard goes" : "the run ends");
        const std::size_t before = CallsOf(log, "InhibitDevice").size();
        auto callsSince = [&] {
            std::vector<std::string> calls = CallsOf(log, "InhibitDevice");
            calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
            return calls;
        };
        {
            CDesktopRunGuard guard(PhoneAt(kPhoneSyspath, true));
            EXPECT_EQ(guard.RunBegins(0, "1-1.2"), "") << "the rules mark the phone";
            EXPECT_EQ(callsSince(), std::vector<std::string>{inhibited});
            EXPECT_EQ(ListInhibitors().size(), 2u);
            if (!endedByGuardsEnd) guard.RunEnds(0);
        }
        EXPECT_EQ(callsSince(), (std::vector<std::string>{inhibited, givenBack}));
        EXPECT_TRUE(WaitFor([] { return ListInhibitors().empty(); }, kMockSeesMs));
    }
}

// The phone's modem port comes up in the middle of its run and ModemManager
// makes a modem of it: the modem phase inhibits it, once, until the run's end.
TEST_F(RunGuardOnBus, ModemThatComesUpMidRunInhibitedAtTheModemPhase) {
    const std::string log =
        StartModemManager("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.4");
    ASSERT_FALSE(log.empty());
    CDesktopRunGuard guard(PhoneAt(kPhoneSyspath, true));
    EXPECT_EQ(guard.RunBegins(0, "1-1.2"), "");
    EXPECT_EQ(CallsOf(log, "InhibitDevice"), std::vector<std::string>{});

    ASSERT_TRUE(AddMockObject(kModemManager, kModemManagerPath,
                              std::string(kModemManagerPath) + "/Modem/1",
                              "org.freedesktop.ModemManager1.Modem", "Device", kPhoneSyspath));
    EXPECT_EQ(guard.ModemPhaseBegins(0), "");
    EXPECT_EQ(guard.ModemPhaseBegins(0), "") << "a second look inhibits nothing more";
    guard.RunEnds(0);
    EXPECT_EQ(
        CallsOf(log, "InhibitDevice"),
        (std::vector<std::string>{std::string("InhibitDevice \"") + kPhoneSyspath + "\" True",
                                  std::string("InhibitDevice \"") + kPhoneSyspath + "\" False"}));
}

// ModemManager runs with a modem that is not the phone's: nothing is
// inhibited; the run's log is told of its probes unless the rules mark the phone.
TEST_F(RunGuardOnBus, ModemManagerWithoutAModemForThePhone) {
    const std::string log =
        StartModemManager("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.4");
    ASSERT_FALSE(log.empty());
    struct Case {
        const char* name;
        std::string syspath;
        bool ignored;
        bool says;
    };
    const Case cases[] = {
        {"rules there", kPhoneSyspath, true, false},
        {"no rules", kPhoneSyspath, false, true},
        {"no USB device (virtual bus)", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDesktopRunGuard guard(PhoneAt(c.syspath, c.ignored));
        const std::string notice = guard.RunBegins(0, "1-1.2");
        guard.RunEnds(0);
        if (c.says) {
            EXPECT_EQ(notice,
                      "ModemManager runs and may probe the port of the phone at 1-1.2: install "
                      "the rules that keep it away with `sudo orvane-cli udev-rules --install`");
        } else {
            EXPECT_EQ(notice, "");
        }
    }
    EXPECT_EQ(CallsOf(log, "InhibitDevice"), std::vector<std::string>{})
        << "a modem that is not the phone's is left alone";
}

// ModemManager's polkit policy refuses an ordinary user: the run's log says
// so once, with the command that installs the rules, unless the rules keep
// ModemManager off the phone.
TEST_F(RunGuardOnBus, ARefusedInhibitionIsSaidOnceWhereNoRulesKeepModemManagerAway) {
    const std::string log =
        StartModemManager(kPhoneSyspath,
                          "raise dbus.exceptions.DBusException('PolicyKit authorization failed', "
                          "name='org.freedesktop.ModemManager1.Error.Core.Unauthorized')");
    ASSERT_FALSE(log.empty());
    for (const bool rules : {false, true}) {
        SCOPED_TRACE(rules ? "rules there" : "no rules");
        CDesktopRunGuard guard(PhoneAt(kPhoneSyspath, rules));
        const std::string notice = guard.RunBegins(0, "1-1.2");
        EXPECT_EQ(guard.ModemPhaseBegins(0), "") << "said once";
        guard.RunEnds(0);
        EXPECT_EQ(notice, rules ? std::string()
                                : "ModemManager did not let the phone at 1-1.2 go (PolicyKit "
                                  "authorization failed) and may probe its port: install the "
                                  "rules that keep it away with `sudo orvane-cli udev-rules "
                                  "--install`");
    }
}

// ModemManager restarts mid-run (an upgrade, a crash): the new one holds
// nothing of the old one's inhibition; the modem phase inhibits the phone's
// modem on the new one, and the run's end gives it back there.
TEST_F(RunGuardOnBus, AModemManagerThatRestartedIsAskedAgain) {
    const std::string before = StartModemManager(kPhoneSyspath);
    ASSERT_FALSE(before.empty());
    CDesktopRunGuard guard(PhoneAt(kPhoneSyspath, true));
    EXPECT_EQ(guard.RunBegins(0, "1-1.2"), "");
    bus->StopMock(kModemManager);
    const std::string after = StartModemManager(kPhoneSyspath);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(guard.ModemPhaseBegins(0), "");
    guard.RunEnds(0);
    const std::string inhibited = std::string("InhibitDevice \"") + kPhoneSyspath + "\" True";
    const std::string givenBack = std::string("InhibitDevice \"") + kPhoneSyspath + "\" False";
    EXPECT_EQ(CallsOf(before, "InhibitDevice"), std::vector<std::string>{inhibited});
    EXPECT_EQ(CallsOf(after, "InhibitDevice"), (std::vector<std::string>{inhibited, givenBack}));
}

// The restart is followed as it happens: the new ModemManager's modem of the
// phone is inhibited as soon as it is exported, before the modem phase.
TEST_F(RunGuardOnBus, ARestartIsFollowedAsItHappens) {
    const std::string before = StartModemManager(kPhoneSyspath);
    ASSERT_FALSE(before.empty());
    CDesktopRunGuard guard(PhoneAt(kPhoneSyspath, true));
    EXPECT_EQ(guard.RunBegins(0, "1-1.2"), "");
    ASSERT_GE(guard.NewsFd(), 0);
    bus->StopMock(kModemManager);
    const std::string after = StartModemManager(kPhoneSyspath);
    ASSERT_FALSE(after.empty());
    const std::string inhibited = std::string("InhibitDevice \"") + kPhoneSyspath + "\" True";
    EXPECT_TRUE(WaitFor(
        [&] {
            guard.TakeNews();
            return !CallsOf(after, "InhibitDevice").empty();
        },
        kMockSeesMs));
    EXPECT_EQ(CallsOf(after, "InhibitDevice"), std::vector<std::string>{inhibited});
    EXPECT_EQ(guard.ModemPhaseBegins(0), "");
    guard.RunEnds(0);
    EXPECT_EQ(CallsOf(after, "InhibitDevice"),
              (std::vector<std::string>{
                  inhibited, std::string("InhibitDevice \"") + kPhoneSyspath + "\" False"}));
}

// The bus goes away mid-run: its connection is no longer followed (a broken
// connection's descriptor stays readable, and the guard's thread would spin).
TEST_F(RunGuardOnBus, ABusThatGoesAwayIsNoLongerFollowed) {
    ASSERT_FALSE(StartModemManager(kPhoneSyspath).empty());
    CDesktopRunGuard guard(PhoneAt(kPhoneSyspath, true));
    EXPECT_EQ(guard.RunBegins(0, "1-1.2"), "");
    ASSERT_GE(guard.NewsFd(), 0);
    bus.reset();
    EXPECT_TRUE(WaitFor(
        [&] {
            guard.TakeNews();
            return guard.NewsFd() < 0;
        },
        kMockSeesMs));
    guard.RunEnds(0);
}

// Neither service on the bus, or no bus at all: the run goes on, nothing is said.
TEST_F(RunGuardOnBus, RunsGoOnWithoutTheServicesOrTheBus) {
    for (const bool busThere : {true, false}) {
        SCOPED_TRACE(busThere ? "no services" : "no bus");
        std::unique_ptr<ScopedEnv> noBus;
        if (!busThere)
            noBus = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS",
                                                "unix:path=/nonexistent/orvane-test-bus");
        CDesktopRunGuard guard(PhoneAt(kPhoneSyspath, false));
        EXPECT_EQ(guard.RunBegins(0, "1-1.2"), "");
        EXPECT_EQ(guard.RunBegins(1, "1-1.2"), "");
        guard.RunEnds(0);
        guard.RunEnds(1);
    }
}

// A bus daemon that accepts the connection and never answers: a run's
// beginning and end wait at most a call's bound each, not sd-bus's handshake
// bound of 90 s, and the next run tries the bus again.
TEST(RunGuardOnAStuckBus, ARunWaitsNoLongerThanItsBound) {
    StuckBus stuck;
    ASSERT_TRUE(stuck.Listening());
    CDesktopRunGuard guard(PhoneAt(kPhoneSyspath, false));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(guard.RunBegins(0, "1-1.2"), "");
        EXPECT_EQ(guard.ModemPhaseBegins(0), "");
        guard.RunEnds(0);
        const auto took = std::chrono::steady_clock::now() - start;
        // One handshake bound (1 s) and slack for a loaded machine; without
        // the bound this takes over 90 s.
        EXPECT_LT(took, std::chrono::seconds(4));
        EXPECT_GE(took, std::chrono::milliseconds(900)) << "each run tries the bus again";
    }
}

}  // namespace
