// Each injected fault, seen from the scripted host and in the phone's report.
#include <filesystem>
#include <functional>

#include "PhoneSimFixture.h"
#include "phonesim/ModemFrames.h"
#include "platform/Clock.h"

namespace {

// A read that gets no answer within this is taken as the phone's silence.
constexpr int kSilenceMs = 1000;

// Matches part of an entry, so tests can name a fault without repeating the whole text that the
// phone writes.
bool HasFault(const PhoneSimReport& r, const std::string& text) {
    for (const std::string& f : r.faults) {
        if (f.find(text) != std::string::npos) return true;
    }
    return false;
}

// The same partial match over the errors, which hold what the host did wrong rather than what was
// injected.
bool HasError(const PhoneSimReport& r, const std::string& text) {
    for (const std::string& e : r.errors) {
        if (e.find(text) != std::string::npos) return true;
    }
    return false;
}

// Pairs a full download plan with a phone that expects exactly those images, so that a test
// changes only the fault it is about.
class FaultTest : public PhoneSimTest {
protected:
    HostPlan Plan() const {
        HostPlan plan;
        // The images differ in length and in the second Pattern argument, so one delivered in
        // place of another would not match.
        plan.eboot = Pattern(2500, 11);
        plan.os = Pattern(5000, 12);
        plan.phone = Pattern(kCodeStart + 3000, 13);
        // Bounds how long the host waits on a silent phone; a test with silence takes at least
        // this long.
        plan.waitMs = kSilenceMs;
        return plan;
    }
    PhoneSimConfig Expecting(const HostPlan& plan) const {
        PhoneSimConfig cfg = Config();
        // The three images are dereferenced unchecked, so the plan must still hold all of them. A
        // test that resets one has to start from Config() instead.
        cfg.ebootImage = ImageRef::FromBytes(*plan.eboot);
        cfg.osImage = ImageRef::FromBytes(*plan.os);
        cfg.phoneImage = ImageRef::FromBytes(*plan.phone);
        // With 2048 bytes a request, the 5000-byte OS image takes three: 2048, 2048 and 904. Later
        // tests count on this number.
        cfg.osRequestSizes = {2048};
        cfg.expectBootUpdate = false;
        cfg.expectEfsClear = false;
        return cfg;
    }
    // Runs the host against a phone with `cfg`; returns where the host stopped.
    std::string Run(const PhoneSimConfig& cfg, const HostPlan& plan, PhoneSimReport& report) {
        PhoneSim phone(cfg);
        // EXPECT is used because a function that returns a value can't contain ASSERT; a phone
        // that failed to start therefore still gets a host run.
        EXPECT_TRUE(phone.Start());
        const std::string stop = RunHost(plan);
        // The report is copied only after the phone has ended, so its ending and checks are final.
        EXPECT_TRUE(phone.Wait(kHostWaitMs));
        report = phone.Report();
        return stop;
    }
};

}  // namespace

TEST_F(FaultTest, WrongHelloIsAnsweredByTheHostClosingTheInterface) {
    HostPlan plan = Plan();
    PhoneSimConfig cfg = Expecting(plan);
    cfg.faults.helloCode = 15;
    PhoneSimReport r;
    // The two sides tell the same story from their own ends: the host gives up at the hello, and
    // the phone sees its interface closed during that step.
    EXPECT_EQ(Run(cfg, plan, r), "hello");
    EXPECT_EQ(r.ending, "host closed");
    EXPECT_EQ(r.endStep, "hello");
    EXPECT_TRUE(HasFault(r, "hello status with code 15"));
    EXPECT_FALSE(r.helloAnswered);
}

// One place in the phone's sequence and what each side says about a fault there. The second number
// of a point counts from 0, so {EbootRequest, 1} is the second EBOOT request.
struct PointCase {
    FaultPoint point;
    const char* hostStops;  // where the scripted host loses the phone
    const char* ending;
};

class SilenceTest : public FaultTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(SilenceTest, NothingIsAnsweredFromTheGivenStepOn) {
    const PointCase& tc = GetParam();
    HostPlan plan = Plan();
    PhoneSimConfig cfg = Expecting(plan);
    cfg.faults.silentFrom = tc.point;
    PhoneSimReport r;
    EXPECT_EQ(Run(cfg, plan, r), tc.hostStops);
    EXPECT_EQ(r.ending, tc.ending);
    // The fault must be recorded as well as felt; otherwise a host that stopped at the right place
    // for another reason would pass.
    EXPECT_TRUE(HasFault(r, std::string("silent from ") + SimStepName(tc.point.step)))
        << r.Summary();
    EXPECT_FALSE(r.Passed());
}

// While the download interface is in use, the host closing it ends the run as "host closed". At
// the second jump the phone is already on its modem port, so the same silence ends as "modem
// done".
INSTANTIATE_TEST_SUITE_P(Steps, SilenceTest,
                         ::testing::Values(PointCase{{SimStep::Hello, 0}, "hello", "host closed"},
                                           PointCase{
                                               {SimStep::EbootRequest, 1}, "EBOOT", "host closed"},
                                           PointCase{{SimStep::OsRequest, 1}, "OS", "host closed"},
                                           PointCase{{SimStep::OsDone, 0}, "OS", "host closed"},
                                           PointCase{{SimStep::Jump, 1}, "jump 1", "modem done"}));

class UnplugTest : public FaultTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(UnplugTest, TheEntryGoesAndTheHostReadsEndOfLink) {
    const PointCase& tc = GetParam();
    HostPlan plan = Plan();
    PhoneSimConfig cfg = Expecting(plan);
    cfg.faults.unplugAt = tc.point;
    PhoneSimReport r;
    EXPECT_EQ(Run(cfg, plan, r), tc.hostStops);
    EXPECT_EQ(r.ending, tc.ending);
    // The text says "instead of" because the phone goes away before it performs the step, so the
    // host never gets that answer.
    EXPECT_TRUE(HasFault(r, std::string("unplugged instead of ") + SimStepName(tc.point.step)));
    // symlink_status looks at the entry itself. A plain exists() follows links and would report a
    // dangling entry as gone although it is still in the directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(InterfacePath())));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(PortPath(3))));
}

// PhoneMode is the gap between the two links: the phone leaves before its modem port appears, so
// the host stops with "no port" rather than at a transfer step.
INSTANTIATE_TEST_SUITE_P(
    Steps, UnplugTest,
    ::testing::Values(PointCase{{SimStep::EbootRequest, 2}, "EBOOT", "unplugged"},
                      PointCase{{SimStep::OsAck, 3}, "OS", "unplugged"},
                      PointCase{{SimStep::PhoneMode, 0}, "no port", "unplugged"},
                      PointCase{{SimStep::Block, 1}, "block 1:1", "unplugged"}));

TEST_F(FaultTest, NakOnEraseStillTakesTheBlocks) {
    HostPlan plan = Plan();
    PhoneSimConfig cfg = Expecting(plan);
    cfg.faults.nakAt = {{SimStep::Erase, 0}};
    PhoneSimReport r;
    // The host treats a refused erase as no reason to stop: it sends the blocks anyway and
    // finishes, unlike the refused blocks and jumps in NakTest.
    EXPECT_EQ(Run(cfg, plan, r), "done");
    EXPECT_TRUE(HasFault(r, "NAK on erase #0"));
    // ASSERT is needed before the next line dereferences the result, since FindCheck returns null
    // for a check that was not made.
    ASSERT_NE(r.FindCheck("CODE area"), nullptr);
    EXPECT_TRUE(r.FindCheck("CODE area")->passed);
    // A fault changes the sequence on purpose, so it is not judged.
    EXPECT_EQ(r.FindCheck("modem sequence"), nullptr);
    EXPECT_TRUE(r.Passed()) << r.Summary();
}

// A refusal at one point, where the host must stop, and how far the CODE area got by then.
struct NakCase {
    FaultPoint point;
    const char* hostStops;
    unsigned codeBlocks;  // CODE blocks the phone received
};

class NakTest : public FaultTest, public ::testing::WithParamInterface<NakCase> {};

TEST_P(NakTest, RefusedAnswerEndsTheHostsArea) {
    const NakCase& tc = GetParam();
    HostPlan plan = Plan();
    PhoneSimConfig cfg = Expecting(plan);
    cfg.faults.nakAt = {tc.point};
    PhoneSimReport r;
    EXPECT_EQ(Run(cfg, plan, r), tc.hostStops);
    EXPECT_EQ(r.ending, "modem done");
    // A refused first jump leaves no area in the report, so the list is tested before its first
    // entry is read and an empty one counts as no blocks.
    const unsigned blocks = r.areas.empty() ? 0 : r.areas[0].blocksReceived;
    EXPECT_EQ(blocks, tc.codeBlocks);
    EXPECT_FALSE(r.Passed());
}

// The refused block counts as received, hence one more than its index: refusing block 2 leaves
// blocks 0, 1 and 2, which is 3. In "block 1:2" the last number is that same index.
INSTANTIATE_TEST_SUITE_P(Answers, NakTest,
                         ::testing::Values(NakCase{{SimStep::Block, 2}, "block 1:2", 3},
                                           NakCase{{SimStep::Block, 0}, "block 1:0", 1},
                                           // Every try of the first area's jump refused.
                                           NakCase{{SimStep::Jump, 0, 10}, "jump 0", 0}));

TEST_F(FaultTest, SplitRequestsComeWholeAfterThePoll) {
    HostPlan plan = Plan();
    PhoneSimConfig cfg = Expecting(plan);
    // The first two requests leave with only their first 7 bytes, and the rest follows separately,
    // so the host must join the parts before it acts on them.
    cfg.faults.splitRequestBytes = 7;
    cfg.faults.splitRequests = 2;
    cfg.recordWire = true;
    PhoneSimReport r;
    EXPECT_EQ(Run(cfg, plan, r), "done");
    EXPECT_TRUE(r.Passed()) << r.Summary();
    // Cut requests are recognised by length alone: a 7-byte USB packet from the phone. The wire
    // has to be recorded for this, which is off unless asked for in the tests that need it.
    unsigned cut = 0;
    for (const SimPacket& p : r.wire)
        cut += p.link == SimLink::Usb && !p.fromHost && p.bytes.size() == 7;
    EXPECT_EQ(cut, 2u);
    // Splitting must not add requests: the OS image still takes three, each counted once however
    // many packets carried it.
    EXPECT_EQ(r.osRequests.size(), 3u);
}

TEST_F(FaultTest, RequestOfType2GoesBeforeTheRealOne) {
    HostPlan plan = Plan();
    PhoneSimConfig cfg = Expecting(plan);
    cfg.faults.type2Requests = 1;
    cfg.recordWire = true;
    PhoneSimReport r;
    EXPECT_EQ(Run(cfg, plan, r), "done");
    EXPECT_TRUE(r.Passed()) << r.Summary();
    std::vector<std::uint32_t> types;
    for (const SimPacket& p : r.wire) {
        // The 16-byte length picks out the requests looked at here; their type is the
        // little-endian number in the first four bytes.
        if (p.link == SimLink::Usb && !p.fromHost && p.bytes.size() == 16) {
            types.push_back(Le32(p.bytes, 0));
        }
    }
    // The extra request of type 2 comes first, then the three of type 1 that the OS image needs.
    // The host must pass over the first without losing its place.
    EXPECT_EQ(types, (std::vector<std::uint32_t>{2, 1, 1, 1}));
}

TEST_F(FaultTest, SlowAnswersWaitOnTheGivenClock) {
    HostPlan plan = Plan();
    // Leaves only the EBOOT image in the plan, which keeps the run short; the configuration comes
    // from Config() because Expecting() would dereference the images reset here.
    plan.os.reset();
    plan.phone.reset();
    PhoneSimConfig cfg = Config();
    FakeClock clock;
    // The phone keeps a pointer, so the clock must outlive it; the phone lives inside Run and is
    // gone before the clock is.
    cfg.clock = &clock;
    cfg.faults.slowReplyMs = 300;
    cfg.recordWire = true;
    PhoneSimReport r;
    EXPECT_EQ(Run(cfg, plan, r), "done");
    EXPECT_TRUE(HasFault(r, "held back 300 ms"));
    unsigned answers = 0;
    // Counts each packet the phone sent, since fromHost is false for those and the negation adds
    // 1.
    for (const SimPacket& p : r.wire) answers += !p.fromHost;
    std::uint64_t slept = 0;
    for (const std::uint32_t ms : clock.Sleeps()) slept += ms;
    // Each packet sent must have cost one 300 ms sleep on this clock and nothing else may sleep on
    // it: four packets, for example, would make 1200 ms.
    EXPECT_EQ(slept, 300u * answers);
}

TEST_F(PhoneSimTest, UnplugOnRequestEndsTheRun) {
    PhoneSim phone(Config());
    ASSERT_TRUE(phone.Start());
    ASSERT_TRUE(WaitForEntry(InterfacePath()));
    HostLink usb;
    ASSERT_TRUE(usb.Open(InterfacePath()));
    // The greeting comes first so that the unplug interrupts a session in progress, not a phone
    // still waiting for its host.
    ASSERT_TRUE(HostGreet(usb));
    phone.Unplug();
    // The host side must notice the loss by itself; the phone's own ending is checked only after
    // that.
    EXPECT_TRUE(usb.WaitGone());
    ASSERT_TRUE(phone.Wait(kHostWaitMs));
    EXPECT_EQ(phone.Report().ending, "unplugged");
}

struct ReplyCase {
    ReplyForm form;
    Bytes reply;
};

class ReplyFormTest : public PhoneSimTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyFormTest, AnswersOnlyAFrameAndInTheGivenForm) {
    PhoneSimConfig cfg = Config();
    // Starting in modem mode skips the download, so the COM port is the first entry to appear.
    cfg.startIn = StartMode::Modem;
    cfg.replyForm = GetParam().form;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start());
    ASSERT_TRUE(WaitForEntry(PortPath(3)));
    HostLink com;
    ASSERT_TRUE(com.Open(PortPath(3)));
    com.Purge();
    // These two stand for the jumps a host sends to wake the modem; the third, after the quiet
    // period, is the first to be answered.
    com.Write(JumpFrame());
    com.Write(JumpFrame());
    // The wake-up jumps are not answered, and nothing else is sent unasked.
    EXPECT_TRUE(com.ReadSome(64, 200).empty());
    com.Write(JumpFrame());
    // Asks for up to 64 bytes, more than any form is long, so that surplus bytes arriving with the
    // reply would break the comparison.
    EXPECT_EQ(com.ReadSome(64), GetParam().reply);
    com.Close();
    ASSERT_TRUE(phone.Wait(kHostWaitMs));
    EXPECT_EQ(phone.Report().ending, "modem done");
    // Jumps are counted whether or not they were answered, so the two unanswered ones are
    // included.
    EXPECT_EQ(phone.Report().jumps, 3u);
}

INSTANTIATE_TEST_SUITE_P(Forms, ReplyFormTest,
                         ::testing::Values(ReplyCase{ReplyForm::Framed, HostFrame({0x02})},
                                           ReplyCase{ReplyForm::Ok, {'O', 'K'}},
                                           ReplyCase{ReplyForm::AltStart,
                                                     [] {
                                                         // The alternative form differs from the framed one
                                                         // only in its first byte, so the frame is built
                                                         // normally and that byte replaced; the FCS does not
                                                         // cover it.
                                                         Bytes b = HostFrame({0x02});
                                                         b[0] = 0x7F;
                                                         return b;
                                                     }()},
                                           ReplyCase{ReplyForm::Plain, {0x02}}));

// What a faulty host sends is named in the report's errors.
struct HostMistake {
    // Also becomes the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    StartMode start;
    bool hostCloseEndsRun;  // else the phone is waiting for its modem port
    // Runs on an open link, after the greeting when the phone started in its boot loader, and
    // makes exactly one mistake.
    std::function<void(HostLink&)> script;
    const char* error;
};

class HostMistakeTest : public PhoneSimTest, public ::testing::WithParamInterface<HostMistake> {};

TEST_P(HostMistakeTest, IsReported) {
    const HostMistake& tc = GetParam();
    PhoneSimConfig cfg = Config();
    cfg.startIn = tc.start;
    cfg.phoneImage = ImageRef::FromBytes(Pattern(kCodeStart + 100, 14));
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start());
    const std::string path = tc.start == StartMode::Modem ? PortPath(3) : InterfacePath();
    ASSERT_TRUE(WaitForEntry(path));
    {
        // The link lives only in this block. It must be gone before the phone is waited for, since
        // most cases end when the host closes.
        HostLink link;
        ASSERT_TRUE(link.Open(path));
        if (tc.start == StartMode::BootLoader) {
            ASSERT_TRUE(HostGreet(link));
        }
        tc.script(link);
    }
    // A phone that has moved on to waiting for its modem port would not end because the link
    // closed, so it is stopped instead; waiting would only run out.
    ASSERT_TRUE(tc.hostCloseEndsRun ? phone.Wait(kHostWaitMs) : phone.Stop(kHostWaitMs));
    const PhoneSimReport r = phone.Report();
    EXPECT_TRUE(HasError(r, tc.error)) << r.Summary();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostMistakeTest,
    ::testing::Values(HostMistake{"DataBeforeBegin", StartMode::BootLoader, true,
                                  [](HostLink& l) { l.Write(Command(50, 10, 0, 1012)); },
                                  "out of order"},
                      HostMistake{"BytesBeyondThePiece", StartMode::BootLoader, true,
                                  [](HostLink& l) {
                                      // Two commands, each answered with 12 bytes, have to come
                                      // before data is accepted. Reading each answer keeps the
                                      // exchange in step, so the only mistake left is the one in
                                      // the data.
                                      l.Write(Command(12, 10));
                                      l.ReadExact(12);
                                      l.Write(Command(26, 10));
                                      l.ReadExact(12);
                                      Bytes p = Command(50, 10, 0, 1012);
                                      // The piece is 10 bytes long behind a 12-byte head, so index
                                      // 22 is the first byte past it.
                                      p[12 + 10] = 0xAA;
                                      l.Write(p);
                                      l.ReadExact(12);
                                  },
                                  "beyond its piece"},
                      HostMistake{"WrongPhoneLength", StartMode::BootLoader, false,
                                  [](HostLink& l) {
                                      // The phone's image is kCodeStart + 100 bytes long, so 1234
                                      // can't match it.
                                      l.Write(Command(14, 1234));
                                      l.ReadExact(12);
                                  },
                                  "PHONE length 1234"},
                      HostMistake{"WrongFcs", StartMode::Modem, true,
                                  [](HostLink& l) {
                                      Bytes f = JumpFrame();
                                      // Flipping one bit after the frame was built leaves its
                                      // content and FCS disagreeing. The phone still answers, with
                                      // 0xA1, so the host learns of it too.
                                      f[2] ^= 1;
                                      EXPECT_EQ(Exchange(l, f), 0xA1);
                                  },
                                  "wrong FCS"},
                      HostMistake{"UnescapedAltStart", StartMode::Modem, true,
                                  [](HostLink& l) {
                                      // The FCS is computed over the right byte and sent low byte
                                      // first, so the missing escape is the only thing wrong with
                                      // this frame.
                                      const std::uint16_t fcs = HostFcs({0x7F});
                                      l.Write({0x7E, 0x7F, static_cast<std::uint8_t>(fcs),
                                               static_cast<std::uint8_t>(fcs >> 8), 0x7E});
                                  },
                                  "0x7F not escaped"},
                      HostMistake{"EfsClearNotZero", StartMode::Modem, true,
                                  [](HostLink& l) {
                                      Bytes p(13, 0);
                                      p[0] = 0xE0;
                                      // The other bytes after the first are zero, so the report
                                      // has to name byte 12, the last of the 13.
                                      p[12] = 1;
                                      l.Write(HostFrame(p));
                                      l.ReadSome(64);
                                  },
                                  "EFS clear: byte 12"},
                      HostMistake{"CodeEraseLength", StartMode::Modem, true,
                                  [](HostLink& l) {
                                      // The length is the mistake: the same erase with length 0 is
                                      // accepted in the latency test below.
                                      l.Write(EraseFrame(kCodeStart, 1024));
                                      l.ReadSome(64);
                                  },
                                  "CODE area: wrong length"}),
    [](const ::testing::TestParamInfo<HostMistake>& p) { return p.param.name; });

// With a reply latency, replies leave late and in order while the phone reads
// on; a host that writes an erase before the jump's reply has come is told in
// the report, one that waits is not.
TEST_F(PhoneSimTest, ReplyLatencyKeepsOrderAndReportsFramesWrittenWhileOwed) {
    for (bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "host waits" : "host does not wait");
        PhoneSimConfig cfg = Config();
        cfg.startIn = StartMode::Modem;
        // Without wake-up jumps the very first jump is owed a reply, which the rest of this test
        // depends on.
        cfg.wakeJumps = 0;
        cfg.replyLatencyMs = 200;
        // Refusing the jump makes its reply differ from the erase's ACK; with two equal replies a
        // swapped order could not be seen.
        cfg.faults.nakAt = {{SimStep::Jump, 0}};
        PhoneSim phone(cfg);
        ASSERT_TRUE(phone.Start()) << phone.Error();
        ASSERT_TRUE(WaitForEntry(PortPath(3)));
        HostLink link;
        ASSERT_TRUE(link.Open(PortPath(3)));
        link.Purge();
        ASSERT_TRUE(link.Write(JumpFrame()));
        const Bytes nak = BuildReply(ReplyForm::Framed, 0x03);
        const Bytes ack = BuildReply(ReplyForm::Framed, modem::ACK);
        // The careful host takes the jump's reply before it writes the erase. The other writes at
        // once, well inside the 200 ms latency, so the reply is still owed at that moment.
        if (waits) {
            EXPECT_EQ(link.ReadExact(nak.size()), nak);
        }
        ASSERT_TRUE(link.Write(EraseFrame(kCodeStart, 0)));
        if (!waits) {
            EXPECT_EQ(link.ReadExact(nak.size()), nak) << "the jump's reply first";
        }
        // In both passes the erase's reply comes second, so writing early costs an entry in the
        // report but not the order of replies.
        EXPECT_EQ(link.ReadExact(ack.size()), ack);
        link.Close();
        ASSERT_TRUE(phone.Wait(kHostWaitMs));
        const PhoneSimReport r = phone.Report();
        // The expected value flips with the pass: no violations when the host waits, some when it
        // does not.
        EXPECT_EQ(r.violations.empty(), waits) << r.Summary();
        if (!waits) {
            ASSERT_EQ(r.violations.size(), 1u);
            EXPECT_EQ(r.violations[0],
                      "ERASE 0x00380000 0x00000000 written while 1 reply was still owed to the host");
        }
    }
}
