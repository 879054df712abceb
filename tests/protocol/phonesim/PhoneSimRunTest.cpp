// Whole runs against the scripted host: the road of a full download and the
// piece sizes of both USB exchanges.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "PhoneSimFixture.h"
#include "devices/DeviceBus.h"

namespace {

// A check missing from the report counts as failed, so a check that was not run cannot pass
// unnoticed.
bool AllPassed(const PhoneSimReport& r, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const SimCheck* c = r.FindCheck(n);
        if (!c || !c->passed) return false;
    }
    return true;
}

}  // namespace

// `areas` is the number of areas the phone should report: the code area alone, or six with the
// five that bootUpdate adds in RunModemHost.
struct FullRunCase {
    bool bootUpdate;
    bool efsClear;
    std::size_t areas;
};

class FullRunTest : public PhoneSimTest, public ::testing::WithParamInterface<FullRunCase> {};

TEST_P(FullRunTest, EveryImageArrivesAndIsChecked) {
    const FullRunCase tc = GetParam();
    HostPlan plan;
    plan.eboot = Pattern(2500, 1);
    plan.os = Pattern(10000, 2);
    // The image is indexed from address 0, so it must span everything below kCodeStart too; the
    // boot areas are cut from that part. The 5000 bytes above it are the code area.
    plan.phone = Pattern(kCodeStart + 5000, 3);
    plan.bootUpdate = tc.bootUpdate;
    plan.efsClear = tc.efsClear;
    // The host looks for the port under this number, so it must equal cfg.comPort. 7 differs from
    // the plan's default of 3, which shows that the setting is followed.
    plan.comPort = 7;

    PhoneSimConfig cfg = Config();
    cfg.comPort = 7;
    cfg.osRequestSizes = {3000};
    cfg.ebootImage = ImageRef::FromBytes(*plan.eboot);
    cfg.osImage = ImageRef::FromBytes(*plan.os);
    cfg.phoneImage = ImageRef::FromBytes(*plan.phone);
    cfg.expectBootUpdate = tc.bootUpdate;
    cfg.expectEfsClear = tc.efsClear;
    cfg.reportPath = m_bus + "/report.json";
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();

    EXPECT_EQ(RunHost(plan), "done");
    ASSERT_TRUE(phone.Wait(kHostWaitMs));
    const PhoneSimReport r = phone.Report();
    EXPECT_TRUE(r.Passed()) << r.Summary();
    EXPECT_EQ(r.ending, "modem done");
    EXPECT_TRUE(AllPassed(
        r, {"EBOOT image", "OS image", "PHONE length", "CODE area", "EFS clear", "modem sequence"}))
        << r.Summary();
    // 2500 bytes go out as 1000, 1000 and 500.
    EXPECT_EQ(r.eboot.packets, 3u);
    EXPECT_EQ(r.os.packets, 11u);  // 3 requests of 3 packets; the last: 1000 bytes, then none
    // The size is configured once but expected in each request: three requests bring 9000 bytes,
    // and a fourth is needed for the last 1000.
    EXPECT_EQ(r.osRequests, (std::vector<DWORD>{3000, 3000, 3000, 3000}));
    EXPECT_EQ(r.areas.size(), tc.areas);
    EXPECT_EQ(r.efsCleared, tc.efsClear);
    EXPECT_TRUE(r.helloAnswered && r.syncReceived && r.handedOver && r.portOpened);
    EXPECT_TRUE(phone.InterfaceEntry().empty() && phone.PortEntry().empty());
    // The report file is read back to show that it was written by the time Wait returned; the
    // search text depends on the exact spacing of the JSON.
    std::ifstream report(cfg.reportPath);
    const std::string json((std::istreambuf_iterator<char>(report)), {});
    EXPECT_NE(json.find("\"ending\": \"modem done\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Options, FullRunTest,
                         ::testing::Values(FullRunCase{false, false, 1},
                                           FullRunCase{true, true, 6}));

TEST_F(PhoneSimTest, EntryIsALinkToAPseudoTerminalPlacedWithoutATemporaryName) {
    PhoneSimConfig cfg = Config();
    // An index other than the default 0 shows that the entry's name comes from the configuration.
    cfg.interfaceIndex = 2;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start());
    ASSERT_TRUE(WaitForEntry(InterfacePath(2)));
    const std::filesystem::path target = std::filesystem::read_symlink(InterfacePath(2));
    EXPECT_EQ(target.string().rfind("/dev/pts/", 0), 0u) << target;
    // A leftover under another name would show up in this listing and fail the comparison.
    for (const auto& e :
         std::filesystem::directory_iterator(m_bus + "/interfaces/" + GUID_PDA_DOWNLOAD)) {
        EXPECT_EQ(e.path().filename(), "2");
    }
    // The hello is queued before the host opens.
    HostLink usb;
    ASSERT_TRUE(usb.Open(InterfacePath(2)));
    const Bytes hello = usb.ReadExact(12);
    ASSERT_EQ(hello.size(), 12u);
    EXPECT_EQ(hello[0], 10);
    EXPECT_TRUE(phone.Stop(kHostWaitMs));
    EXPECT_TRUE(usb.WaitGone());
    // symlink_status looks at the link itself. Following it would report a dangling link as
    // absent, although the entry was still in the directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(InterfacePath(2))));
    EXPECT_EQ(phone.Report().ending, "stopped");
}

// Sizes lie on both sides of the 1000-byte piece: 1000 fits one packet and 1001 needs two. An
// empty image still costs one packet, because HostEboot sends before it tests for the end.
struct EbootCase {
    std::size_t size;
    unsigned packets;
};

class EbootSizeTest : public PhoneSimTest, public ::testing::WithParamInterface<EbootCase> {};

TEST_P(EbootSizeTest, PiecesOfAThousandAndTheCompletion) {
    HostPlan plan;
    plan.eboot = Pattern(GetParam().size, 4);
    PhoneSimConfig cfg = Config();
    cfg.ebootImage = ImageRef::FromBytes(*plan.eboot);
    // The busy polls make HostEboot repeat its status request; it gives up after 100 reads, so
    // this number must stay well below that.
    cfg.ebootBusyPolls = 2;
    const PhoneSimReport r = RunToEnd(cfg, plan);
    EXPECT_TRUE(r.Passed()) << r.Summary();
    // With neither OS nor PHONE in the plan, RunHost finishes with command 20, so the run ends
    // here and not in the modem part.
    EXPECT_EQ(r.ending, "complete");
    EXPECT_EQ(r.eboot.packets, GetParam().packets);
    EXPECT_TRUE(r.eboot.complete && r.completeReceived);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EbootSizeTest,
                         ::testing::Values(EbootCase{0, 1}, EbootCase{1, 1}, EbootCase{1000, 1},
                                           EbootCase{1001, 2}, EbootCase{2500, 3}));

// `packets` counts the empty ones too. HostOs closes each request with a piece of its own, which
// has no data when the image ran out inside the loop.
struct OsCase {
    std::vector<DWORD> requests;
    std::size_t size;
    unsigned packets;
};

class OsRequestTest : public PhoneSimTest, public ::testing::WithParamInterface<OsCase> {};

TEST_P(OsRequestTest, RequestsOfEachSizeAreServedAndChecked) {
    const OsCase& tc = GetParam();
    HostPlan plan;
    plan.os = Pattern(tc.size, 5);
    PhoneSimConfig cfg = Config();
    cfg.osRequestSizes = tc.requests;
    cfg.osImage = ImageRef::FromBytes(*plan.os);
    cfg.osBusyPolls = 1;
    const PhoneSimReport r = RunToEnd(cfg, plan);
    EXPECT_TRUE(r.Passed()) << r.Summary();
    EXPECT_EQ(r.os.packets, tc.packets);
    EXPECT_TRUE(r.os.complete);
}

// In the second case the nine packets are 1 + 1 + 1 + 2 for the listed sizes, which bring 3025
// bytes. Two more requests of 1009 take two each: 1008 and 1, then the last 966 and an empty one.
INSTANTIATE_TEST_SUITE_P(
    Sizes, OsRequestTest,
    ::testing::Values(
        // 0 asks for an empty packet; then the default size finishes the image.
        OsCase{{0}, 3000, 5},
        // 1, 1007, 1008 one packet each; 1009 two; the last request overshoots.
        OsCase{{1, 1007, 1008, 1009}, 5000, 9},
        // One large request: nine full pieces, the rest, then an empty packet.
        OsCase{{1u << 20}, 10000, 11},
        // An empty image still takes one request and one packet.
        OsCase{{4096}, 0, 1}));

// Without EBOOT and OS the host announces the PHONE length right after the greeting. The 2048
// bytes above kCodeStart make exactly two blocks of 1024.
TEST_F(PhoneSimTest, PhoneOnlyStartHandsOverAtOnce) {
    HostPlan plan;
    plan.phone = Pattern(kCodeStart + 2048, 6);
    PhoneSimConfig cfg = Config();
    cfg.phoneImage = ImageRef::FromBytes(*plan.phone);
    const PhoneSimReport r = RunToEnd(cfg, plan);
    EXPECT_TRUE(r.Passed()) << r.Summary();
    EXPECT_EQ(r.phoneLength, plan.phone->size());
    ASSERT_EQ(r.areas.size(), 1u);
    EXPECT_EQ(r.areas[0].blocksMatching, 2u);
}

TEST_F(PhoneSimTest, SeveralRunsReappearOneAfterTheOther) {
    PhoneSimConfig cfg = Config();
    cfg.runs = 2;
    HostPlan plan;
    plan.eboot = Pattern(1500, 7);
    cfg.ebootImage = ImageRef::FromBytes(*plan.eboot);
    // The phone is driven directly because RunToEnd plays the host only once, while two runs need
    // two passes of the same plan.
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start());
    EXPECT_EQ(RunHost(plan), "done");
    // The second report marks the start of the second run. Without this wait RunHost could find
    // the first run's interface entry still in place and open it.
    for (int i = 0; i < kHostWaitMs && phone.Reports().size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(RunHost(plan), "done");
    ASSERT_TRUE(phone.Wait(kHostWaitMs));
    const std::vector<PhoneSimReport> reports = phone.Reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const PhoneSimReport& r : reports) EXPECT_TRUE(r.Passed()) << r.Summary();
    // Runs are numbered from 0.
    EXPECT_EQ(reports[1].run, 1u);
}
