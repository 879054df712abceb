// Wire transcripts of the COM port opener and the modem download phase: the
// test plays the modem's download agent on a pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <thread>

#include "EngineHarness.h"
#include "phonelink/PhoneExchange.h"
#include "phonelink/Pkt.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

const Bytes JUMP = {0x7E, 0xA0, 0x72, 0x55, 0x7E};
const Post FINISHED{WM_DOWNLOAD_FINISHED, 0, 0};
constexpr DWORD CODE_START = 0x00380000;
// The boot areas that follow CODE with the boot-loader update: start, length.
const std::pair<DWORD, DWORD> BOOT_AREAS[] = {
    {0x0, 0x4000}, {0x4000, 0x4000}, {0x40000, 0x10000}, {0x100000, 0x30000}, {0x280000, 0x40000}};
// A modem answer later than the second the old bounds allowed.
constexpr auto SLOWER_THAN_A_SECOND = std::chrono::milliseconds(1500);

Bytes Frame(int (*make)(BYTE*)) {
    Bytes f(MSM_FRAME_BUF_SIZE);
    f.resize(static_cast<std::size_t>(make(f.data())));
    return f;
}
Bytes EraseFrame(DWORD start, DWORD length) {
    Bytes f(MSM_FRAME_BUF_SIZE);
    f.resize(static_cast<std::size_t>(CMsmPacket::MakeErase(f.data(), start, length)));
    return f;
}

class PhonePhase : public DownloaderTest {
protected:
    void Make(Variant variant = Variant::Downloader, int port = 3) {
        NewDownloader(variant, port);
        owner->m_bus.MapPort(port, com.Path());
        owner->Check(IDC_CHECK_PHONE, true);
        owner->State().bDoPhone = true;
        phoneInfo.nPort = port;
    }
    void SetUp() override {
        ASSERT_TRUE(com.Ok());
        Make();
    }
    void LoadImage(std::size_t size, bool buildBlocks = true) {
        image = Pattern(size, 11);
        const std::string path = dir / "phone.bin";
        ASSERT_TRUE(WriteBytes(path, image));
        ASSERT_TRUE(owner->m_phone.Load(path));
        if (buildBlocks) {
            ASSERT_TRUE(owner->m_phone.BuildBlocks());
        }
    }
    // The port arrives and opens; the operator then starts the PHONE download.
    void OpenAndStart() {
        ASSERT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), TRUE);
        EXPECT_FALSE(dl->IsWorkerRunning());
        owner->m_clock.ClearSleeps();
        dl->StartPhoneDownload(0);
        EXPECT_TRUE(owner->State().bRunning);
    }

    // One frame the host wrote: from an opening flag to the closing one.
    Bytes ReceiveFrame() {
        Bytes f = com.Receive(1);
        while (!f.empty() && (f.size() < 2 || f.back() != MSM_FLAG)) {
            const Bytes b = com.Receive(1);
            if (b.empty()) break;
            f.push_back(b[0]);
        }
        return f;
    }
    void Reply(BYTE code) { com.Send(Bytes{MSM_FLAG, code, MSM_FLAG}); }
    void ExpectAcked(const Bytes& frame) {
        EXPECT_EQ(ReceiveFrame(), frame);
        Reply(ACK);
    }
    // An area's erase and its blocks, each acknowledged unless it is block `nakBlock`.
    void ServeArea(DWORD start, DWORD length, long nakBlock = -1) {
        ExpectAcked(JUMP);
        ExpectAcked(EraseFrame(start, length));
        const DWORD blocks = (length + 1023) / 1024;
        for (DWORD i = 0; i < blocks; ++i) {
            Bytes expected(1024, 0);
            const std::size_t from = start + i * 1024;
            for (std::size_t k = 0; k < 1024 && from + k < image.size(); ++k)
                expected[k] = image[from + k];
            ASSERT_EQ(com.Receive(1024), expected) << "block " << i << " at " << start;
            if (static_cast<long>(i) == nakBlock) {
                Reply(0x03);
                return;
            }
            Reply(ACK);
        }
    }
    // The two wake-up jumps, each answered.
    void ServeWakeUps() {
        ExpectAcked(JUMP);
        ExpectAcked(JUMP);
    }
    void ServeStart(bool efsClear) {
        ServeWakeUps();
        ExpectAcked(JUMP);  // EFS entry
        if (efsClear) ExpectAcked(Frame(CMsmPacket::MakeEfsClear));
    }
    // The run has ended once: port closed, flags clear, one finish message.
    void ExpectRunEnded() {
        EXPECT_FALSE(dl->IsSerialOpen());
        EXPECT_FALSE(dl->m_bFlagSet.bStart);
        EXPECT_FALSE(dl->m_bFlagSet.bCreatePhone);
        EXPECT_FALSE(owner->State().bAwaitPort[0]);
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
    }
    // A download whose modem refuses every jump after the first two.
    void ServeJumpsRefused() {
        LoadImage(CODE_START + 1024);
        OpenAndStart();
        ServeWakeUps();
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(ReceiveFrame(), JUMP);
            Reply(0x03);
        }
    }
    // A download with the boot-loader update whose CODE erase is answered 0xA1
    // every time; the boot areas are served.
    void ServeCodeEraseBadCrcWithBootUpdate() {
        owner->Check(IDC_BOOT_UPDATE, true);
        LoadImage(CODE_START + 1024);
        OpenAndStart();
        ServeStart(false);
        ExpectAcked(JUMP);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(ReceiveFrame(), EraseFrame(CODE_START, 1024));
            Reply(NAK_BAD_CRC);
        }
        for (auto [start, length] : BOOT_AREAS) ServeArea(start, length);
    }
    std::size_t CountSleeps(std::uint32_t ms) {
        const auto s = owner->m_clock.Sleeps();
        return static_cast<std::size_t>(std::count(s.begin(), s.end(), ms));
    }

    TempDir dir{"orvane-engine"};
    PtyPeer com;
    PhoneInfo phoneInfo;
    Bytes image;
};

// The area sequence with and without the boot-loader update and EFS clear.
TEST_F(PhonePhase, AreaSequence) {
    struct Case {
        bool bootUpdate;
        bool efsClear;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.bootUpdate) + std::to_string(c.efsClear));
        Make();
        LoadImage(CODE_START + 5000);
        owner->Check(IDC_BOOT_UPDATE, c.bootUpdate);
        owner->State().bEfsClear = c.efsClear;
        OpenAndStart();
        ServeStart(c.efsClear);
        ServeArea(CODE_START, 5000);
        if (c.bootUpdate) {
            for (auto [start, length] : BOOT_AREAS) ServeArea(start, length);
        }
        WaitEnd();
        EXPECT_TRUE(com.Quiet(20));
        // EFS clear off: the EFS entry sets the result to failure, CODE sets it again.
        EXPECT_EQ(owner->Boxes(), 1);
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        EXPECT_FALSE(dl->IsSerialOpen());
        EXPECT_EQ(ProgressTexts().back(), "Download Completed...");
        const std::string start = std::string("[Phase 3] Param.nNumRegions = (") +
                                  (c.bootUpdate ? "7" : "2") + ") dwWriteLen = <-1>";
        EXPECT_TRUE(Logged(start + "[Phase 3 -0] [COM3]Wait for Erasing CODE area\r\n"
                                   "[Phase 3] [COM3]Erasing CODE area Done.\r\n"
                                   "[-] <nTotalPkt = 5> COM3 Done.\r\n"));
        EXPECT_TRUE(
            Logged("**********************************************\r\n"
                   "*\tDownload Completed\t*\r\n"));
        if (c.bootUpdate) {
            EXPECT_TRUE(
                Logged(" dwWriteLen = <16384>[Phase 3 -0] [COM3]Wait for Erasing BOOT area"));
        }
        // 100 ms at the start, 200 ms after each erase, 1000 ms after each area.
        const std::size_t areas = c.bootUpdate ? 7 : 2;
        EXPECT_EQ(owner->m_clock.Sleeps().front(), 800u);
        EXPECT_EQ(owner->m_clock.Sleeps()[1], 100u);
        EXPECT_EQ(CountSleeps(1000), areas);
        EXPECT_EQ(CountSleeps(200), areas - 1);
        EXPECT_EQ(owner->Labels().back(), std::make_pair(0, std::string("PDA1")));
        EXPECT_EQ(owner->Colours().back(), std::make_pair(0, SLOT_YELLOW));
        dl.reset();
    }
}

TEST_F(PhonePhase, ProgressOfA16KArea) {
    owner->Check(IDC_BOOT_UPDATE, true);
    LoadImage(CODE_START + 10);
    OpenAndStart();
    ServeStart(false);
    ServeArea(CODE_START, 10);
    ServeArea(0, 0x4000);
    EXPECT_EQ(ReceiveFrame(), JUMP);  // the next area: the last block's progress is shown
    std::vector<int> bootPercents;
    for (auto& [p, t] : owner->Progress())
        if (t.find(" BOOT Downloading") != std::string::npos) bootPercents.push_back(p);
    EXPECT_EQ(bootPercents.size(), 16u);
    EXPECT_EQ(bootPercents[1], 6);
    EXPECT_EQ(bootPercents[2], 12);
    EXPECT_EQ(bootPercents.back(), 93);
    const auto texts = ProgressTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[Phase 3] [COM3] Main Downloading : 000 %"),
              texts.end());
    com.Hangup();  // the rest fails; the run ends
    WaitEnd();
}

// A refused erase still sends the blocks, but the area has failed and so has the
// run; a refused EFS clear is logged.
TEST_F(PhonePhase, RefusedEraseSendsTheBlocksAndFailsTheRun) {
    owner->State().bEfsClear = true;
    LoadImage(CODE_START + 2048);
    OpenAndStart();
    ServeWakeUps();
    ExpectAcked(JUMP);
    for (int i = 0; i < 10; ++i) {  // EFS clear refused every time
        EXPECT_EQ(ReceiveFrame(), Frame(CMsmPacket::MakeEfsClear));
        Reply(0x03);
    }
    ExpectAcked(JUMP);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ReceiveFrame(), EraseFrame(CODE_START, 2048));
        Reply(0x03);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(com.Receive(1024).size(), 1024u);
        Reply(ACK);
    }
    WaitEnd();
    EXPECT_EQ(owner->Boxes(), 0);
    EXPECT_TRUE(Logged("[Phase 3] [COM3] EFS clear not acknowledged, byteRsp = 0x03\r\n"));
    EXPECT_FALSE(Logged("Erasing CODE area Done."));
    EXPECT_EQ(CountSleeps(500), 10u);  // the erase's pause after each write
    ExpectOneEnd(RunOutcome::Failed, EndCause::EraseRefused, RunPhase::Modem,
                 "[Phase 3] Fail - [COM3]");
}

// A refused block ends the run once, whatever areas would follow, and is never
// sent again: nothing more reaches the modem.
TEST_F(PhonePhase, RefusedBlockEndsTheRunAndIsNeverSentAgain) {
    for (bool bootUpdate : {false, true}) {
        SCOPED_TRACE(bootUpdate);
        Make();
        owner->Check(IDC_BOOT_UPDATE, bootUpdate);
        LoadImage(CODE_START + 4096);
        OpenAndStart();
        ServeStart(false);
        ServeArea(CODE_START, 4096, 2);
        WaitEnd();
        EXPECT_TRUE(com.Quiet(50));
        ExpectRunEnded();
        EXPECT_EQ(owner->Boxes(), 0);
        const auto colours = owner->Colours();
        EXPECT_NE(std::find(colours.begin(), colours.end(), std::make_pair(0, SLOT_RED)),
                  colours.end());
        const auto texts = ProgressTexts();
        EXPECT_EQ(texts.back(), "[Phase 3]  Fail - [COM3, id0]");
        dl.reset();
    }
}

// A block whose write stalls (the modem takes nothing for longer than the write
// time-out) is a failed block: the run ends and no later block follows.
TEST_F(PhonePhase, StalledBlockWriteEndsTheRun) {
    LoadImage(CODE_START + 4096);
    OpenAndStart();
    ServeStart(false);
    ExpectAcked(JUMP);
    ExpectAcked(EraseFrame(CODE_START, 4096));
    EXPECT_EQ(com.Receive(1024).size(), 1024u);
    // The host's output stops before block 1 can go out.
    ASSERT_EQ(::tcflow(com.SlaveFd(), TCOOFF), 0);
    Reply(ACK);
    WaitEnd();
    ASSERT_EQ(::tcflow(com.SlaveFd(), TCOON), 0);
    EXPECT_TRUE(com.Quiet(50));
    ExpectRunEnded();
    EXPECT_EQ(owner->Boxes(), 0);
    EXPECT_EQ(ProgressTexts().back(), "[Phase 3]  Fail - [COM3, id0]");
}

// Slow answers within their bounds are taken, each frame going out once: the EFS
// clear may take its area's erase time, a block seconds.
TEST_F(PhonePhase, SlowEfsClearAndBlockRepliesAreTakenOnce) {
    owner->State().bEfsClear = true;
    LoadImage(CODE_START + 2048);
    OpenAndStart();
    ServeWakeUps();
    ExpectAcked(JUMP);
    EXPECT_EQ(ReceiveFrame(), Frame(CMsmPacket::MakeEfsClear));
    std::this_thread::sleep_for(SLOWER_THAN_A_SECOND);
    Reply(ACK);
    ExpectAcked(JUMP);  // the CODE area's: the EFS clear was not sent again
    ExpectAcked(EraseFrame(CODE_START, 2048));
    EXPECT_EQ(com.Receive(1024),
              Bytes(image.begin() + CODE_START, image.begin() + CODE_START + 1024));
    std::this_thread::sleep_for(SLOWER_THAN_A_SECOND);
    Reply(ACK);
    EXPECT_EQ(com.Receive(1024), Bytes(image.begin() + CODE_START + 1024, image.end()));
    Reply(ACK);
    WaitEnd();
    EXPECT_TRUE(com.Quiet(20));
    EXPECT_EQ(owner->Boxes(), 1);
    EXPECT_FALSE(Logged("EFS clear not acknowledged"));
}

// A reply that no frame is owed puts the exchanges out of step: nothing more is
// written, and the run fails whatever the replies before it said. Found while a
// frame waits (a jump answered twice) or after an area (the last block answered
// twice, the second reply late).
TEST_F(PhonePhase, AReplyNoFrameIsOwedFailsTheRun) {
    for (bool afterArea : {false, true}) {
        SCOPED_TRACE(afterArea ? "after the area" : "before the erase");
        Make();
        LoadImage(CODE_START + 1024);
        OpenAndStart();
        ServeStart(false);
        if (afterArea) {
            ExpectAcked(JUMP);
            ExpectAcked(EraseFrame(CODE_START, 1024));
            EXPECT_EQ(com.Receive(1024).size(), 1024u);
            // A slow modem's second reply comes after the block's exchange: the
            // check after the area waits twice the slowest answer for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Reply(ACK);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Reply(ACK);
        } else {
            EXPECT_EQ(ReceiveFrame(), JUMP);
            com.Send(Bytes{MSM_FLAG, ACK, MSM_FLAG, MSM_FLAG, ACK, MSM_FLAG});
        }
        WaitEnd();
        EXPECT_TRUE(com.Quiet(50));
        EXPECT_EQ(owner->Boxes(), 0);
        EXPECT_FALSE(Logged("Download Completed"));
        EXPECT_TRUE(Logged("[Phase 3] [COM3] Modem replies out of step\r\n"));
        ExpectOneEnd(RunOutcome::Failed, EndCause::RepliesOutOfStep, RunPhase::Modem,
                     "[Phase 3] Fail - [COM3]");
        dl.reset();
    }
}

// A duplicated acknowledgement is taken for the next block, and every later
// reply for the block after its own: the only trace is the last block's own
// reply, which may take its whole bound. The phase is not completed before it
// can no longer come; here it is a refusal 1.5 s late.
TEST_F(PhonePhase, ADuplicateReplyAndALateLastRefusalFailTheRun) {
    LoadImage(CODE_START + 3 * 1024);
    OpenAndStart();
    ServeStart(false);
    ExpectAcked(JUMP);
    ExpectAcked(EraseFrame(CODE_START, 3 * 1024));
    ASSERT_EQ(com.Receive(1024).size(), 1024u);
    Reply(ACK);
    ASSERT_EQ(com.Receive(1024).size(), 1024u);
    Reply(ACK);  // block 1's again, taken for block 2
    ASSERT_EQ(com.Receive(1024).size(), 1024u);
    Reply(ACK);  // block 2's, taken for block 3
    std::this_thread::sleep_for(SLOWER_THAN_A_SECOND);
    Reply(0x03);
    WaitEnd();
    EXPECT_EQ(owner->Boxes(), 0);
    EXPECT_FALSE(Logged("Download Completed"));
}

// A reply that starts with "OK" is an acceptance whatever follows it in its
// burst: "OK" and a framed ACK together are one reply, not one too many.
TEST_F(PhonePhase, OkAndAFramedAckInOneBurstAreOneReply) {
    LoadImage(CODE_START + 1024);
    OpenAndStart();
    ServeWakeUps();
    EXPECT_EQ(ReceiveFrame(), JUMP);  // the EFS area's
    com.Send(Bytes{'O', 'K', MSM_FLAG, ACK, 0x6A, 0xD3, MSM_FLAG});
    ServeArea(CODE_START, 1024);
    WaitEnd();
    EXPECT_EQ(owner->Boxes(), 1);
    EXPECT_TRUE(Logged("Download Completed"));
}

// An erase never answered ends the run as a time-out within the area's bound
// (all its tries together), and no block follows an erase the modem may still
// be doing.
TEST_F(PhonePhase, SilentEraseEndsTheRunWithinItsBound) {
    ScopedEnv bound("ORVANE_ERASE_LIMIT_MS", "400");
    LoadImage(CODE_START + 2048);
    OpenAndStart();
    ServeStart(false);
    ExpectAcked(JUMP);
    EXPECT_EQ(ReceiveFrame(), EraseFrame(CODE_START, 2048));
    const auto erased = std::chrono::steady_clock::now();
    WaitEnd();
    // Not ten tries of the whole bound each.
    EXPECT_LT(std::chrono::steady_clock::now() - erased, std::chrono::milliseconds(400 * 8));
    // Later tries of the erase may have gone out; never a block.
    Bytes rest = com.Receive(4096, 50);
    EXPECT_LT(rest.size(), 1024u);
    EXPECT_EQ(owner->Boxes(), 0);
    ExpectOneEnd(RunOutcome::TimedOut, EndCause::AckTimeout, RunPhase::Modem,
                 "[Phase 3]  Fail - [COM3, id0]");
}

// The result is every written area's: a CODE erase answered 0xA1 skips the CODE
// blocks and fails the run, though the boot areas after it are written.
TEST_F(PhonePhase, CodeEraseAnsweredNakBadCrcFailsTheRunWithBootUpdate) {
    ServeCodeEraseBadCrcWithBootUpdate();
    WaitEnd();
    EXPECT_TRUE(Logged("[-] [byteRsp value is NAK_BAD_CRC!!] [COM3] Done.\r\n"));
    EXPECT_EQ(owner->Boxes(), 0);
    EXPECT_EQ(ProgressTexts().back(), "[Phase 3] Fail - [COM3]");
    EXPECT_TRUE(Logged("[Phase 3] Fail - [COM3]\r\n"));
    EXPECT_FALSE(Logged("Download Completed"));
    ExpectRunEnded();
}

// A jump never acknowledged ends the downloader like every failure: port closed,
// flags clear, the slot freed; the port arriving again starts nothing.
TEST_F(PhonePhase, JumpNeverAcknowledgedEndsTheRun) {
    ServeJumpsRefused();
    WaitEnd();
    ExpectRunEnded();
    EXPECT_EQ(ProgressTexts().back(), "[Phase 3] Fail - [COM3, id0]");
    EXPECT_TRUE(Logged("[Phase 3] [COM3] Jump fail...\r\n"));
    EXPECT_EQ(owner->Boxes(), 0);

    ASSERT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), TRUE);
    EXPECT_FALSE(dl->IsWorkerRunning());
    EXPECT_TRUE(com.Quiet(50));
}

// An image the area table cannot be written from is refused before anything is
// sent, and the log says why.
TEST_F(PhonePhase, UnfitImageRefusedBeforeSending) {
    struct Case {
        std::size_t size;
        bool blocks;
        const char* why;
    };
    for (const Case c :
         {Case{CODE_START, true,
               "[Phase 3] PHONE image refused: 3670016 bytes; a PHONE image must be larger than "
               "3670016 bytes\r\n"},
          Case{2500, true,
               "[Phase 3] PHONE image refused: 2500 bytes; a PHONE image must be larger than "
               "3670016 bytes\r\n"},
          Case{CODE_START + 1, false,
               "[Phase 3] PHONE image refused: 0 of its 3585 blocks are loaded\r\n"}}) {
        SCOPED_TRACE(c.size);
        Make();
        LoadImage(c.size, c.blocks);
        OpenAndStart();
        WaitEnd();
        EXPECT_TRUE(com.Quiet(50));
        EXPECT_TRUE(Logged(std::string("[Phase 3] Param.nNumRegions = (2)") + c.why +
                           "[Phase 3] Fail - [COM3]\r\n"))
            << owner->LogText();
        EXPECT_EQ(ProgressTexts().back(), "[Phase 3] Fail - [COM3]");
        ExpectRunEnded();
        dl.reset();
    }
}

TEST_F(PhonePhase, UpgraderTextsAndFlagsRestored) {
    Make(Variant::Upgrader);
    auto& s = owner->State();
    s.bDoEboot = s.bHasEboot = true;
    s.bDoPda = s.bHasPda = true;
    LoadImage(CODE_START + 100);
    OpenAndStart();
    ServeStart(false);
    ServeArea(CODE_START, 100);
    WaitEnd();
    EXPECT_TRUE(
        Logged("Param.nNumRegions = (2)dwWriteLen = <-1>[PHONE-0] [COM3]Wait for Erasing "
               "CODE area\r\n[PHONE] [COM3]Erasing CODE area Done.\r\n"
               "[nTotalPkt = 1] [COM3] Done.\r\n"));
    EXPECT_TRUE(Logged("**********************\r\n* Download Completed *\r\n"));
    // The selection is the package's, before and after the run.
    EXPECT_TRUE(s.bDoEboot);
    EXPECT_TRUE(s.bDoPda);
    EXPECT_TRUE(owner->Colours().empty());
    EXPECT_TRUE(owner->Labels().empty());
    const auto texts = ProgressTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[Phase 3] [COM3] CODE Downloading : 000 %"),
              texts.end());
}

// The port opener's texts, names and delays.
TEST_F(PhonePhase, PortOpenerNamesAndDelays) {
    struct Case {
        int port;
        int slot;
        const char* name;
        std::uint32_t settle;
    };
    for (const Case c : {Case{3, 0, "COM3:", 800}, Case{9, 0, "COM9:", 800},
                         Case{10, 0, "\\\\.\\COM10", 800}, Case{12, 7, "\\\\.\\COM12", 450}}) {
        SCOPED_TRACE(c.port);
        Make(Variant::Downloader, c.port);
        ASSERT_EQ(dl->StartPhoneDownload(&phoneInfo, c.slot), TRUE);
        EXPECT_TRUE(dl->IsSerialOpen());
        EXPECT_TRUE(dl->m_bFlagSet.bCreatePhone);
        char expected[256];
        std::snprintf(expected, sizeof expected,
                      "[-] Attempting to Open COM%d...\r\n[-] 1. Opening %s id[%d].\r\n"
                      "[-] Opening COM %d Succeed...id[%d]\r\n",
                      c.port, c.name, c.slot, c.port, c.slot);
        EXPECT_EQ(owner->LogText(), expected);
        // The port's own settling, the slot's delay, then the final second.
        EXPECT_EQ(owner->m_clock.Sleeps(), (std::vector<std::uint32_t>{500, c.settle, 1000}));
        dl.reset();
    }
}

TEST_F(PhonePhase, PortOpenerRetriesUntilThePortIsThere) {
    owner->m_bus.HidePort(2);
    ASSERT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), TRUE);
    EXPECT_TRUE(
        Logged("[-] 1. Opening COM3: id[0].\r\n[-] COM[3] Port open retry (26)-id[0]\r\n"
               "[-] 1. Opening COM3: id[0].\r\n[-] COM[3] Port open retry (25)-id[0]\r\n"
               "[-] 1. Opening COM3: id[0].\r\n[-] Opening COM 3 Succeed...id[0]\r\n"));
    EXPECT_EQ(owner->m_clock.Sleeps(), (std::vector<std::uint32_t>{500, 500, 500, 800, 1000}));
}

TEST_F(PhonePhase, PortOpenerFailsAtOnceWithoutPortOrImageRecord) {
    phoneInfo.nPort = 0;
    EXPECT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), FALSE);
    std::string expected = "[-] Attempting to Open COM0...\r\n";
    for (int i = 0; i < 7; ++i) expected += "[-] Com[0] Port open failed...\r\n";
    expected += "[-] Device Not Found.\r\n[-] COM[0] Port open fail.id[0]\r\n";
    EXPECT_EQ(owner->LogText(), expected);
    EXPECT_EQ(owner->m_clock.Sleeps(), std::vector<std::uint32_t>(7, 100));
    EXPECT_EQ(owner->Pumps(), 7);

    owner = std::make_unique<TestOwner>();
    owner->m_bNoInfo = true;
    owner->m_bus.MapPort(3, com.Path());
    dl = std::make_unique<CDownLoad>(owner.get(), 3);
    dl->SetLogCtrl(owner.get());
    phoneInfo.nPort = 3;
    EXPECT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), FALSE);
    EXPECT_EQ(owner->LogText(), "[-] CreatePhoneFile Error\r\n[-] COM[3] Port open fail.id[0]\r\n");
    EXPECT_FALSE(dl->m_bFlagSet.bCreatePhone);
    EXPECT_FALSE(dl->IsSerialOpen());
}

TEST_F(PhonePhase, PhoneOnlyStartOnUsbSwitchesToModemMode) {
    PtyPeer usb;
    owner->m_bus.MapInterface(0, usb.Path());
    owner->m_info.dwPhoneLen = 0x00390000;
    usb.Send(Status(PDA_ST_HELLO));
    ASSERT_EQ(dl->StartDownload(&owner->m_info, 0), TRUE);
    usb.Receive(24);
    usb.Send(Status(PDA_ST_READY));  // the status the switch reads
    dl->StartPhoneDownload(0);
    EXPECT_EQ(usb.Receive(12), Command(PDA_CMD_PHONE_MODE, 0x00390000));
    EXPECT_TRUE(owner->State().bAwaitPort[0]);
    EXPECT_TRUE(dl->m_bFlagSet.bStart);
    EXPECT_FALSE(dl->m_bFlagSet.bCreateUSB);
    // The COM port arrives: the phone worker starts by itself.
    LoadImage(CODE_START + 1024);
    ASSERT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), TRUE);
    ServeStart(false);
    ServeArea(CODE_START, 1024);
    WaitEnd();
    EXPECT_EQ(owner->Boxes(), 1);
    EXPECT_FALSE(owner->State().bAwaitPort[0]);
}

// Every way the modem phase and the port opening end a run reports exactly one
// end event, with its outcome, cause and the text shown.
TEST_F(PhonePhase, EveryEndingReportsOneEnd) {
    struct Case {
        const char* name;
        std::function<void()> run;  // plays the modem up to the ending
        RunOutcome outcome;
        EndCause cause;
        RunPhase phase;
        std::string text;
    };
    const Case cases[] = {
        {"written",
         [&] {
             LoadImage(CODE_START + 2048);
             OpenAndStart();
             ServeStart(false);
             ServeArea(CODE_START, 2048);
         },
         RunOutcome::Completed, EndCause::None, RunPhase::Modem, "Download Completed..."},
        {"jump not acknowledged", [&] { ServeJumpsRefused(); }, RunOutcome::Failed,
         EndCause::JumpNotAcknowledged, RunPhase::Modem, "[Phase 3] Fail - [COM3, id0]"},
        {"block refused",
         [&] {
             LoadImage(CODE_START + 4096);
             OpenAndStart();
             ServeStart(false);
             ServeArea(CODE_START, 4096, 1);
         },
         RunOutcome::Failed, EndCause::BlockRefused, RunPhase::Modem,
         "[Phase 3]  Fail - [COM3, id0]"},
        {"CODE erase refused as a bad frame", [&] { ServeCodeEraseBadCrcWithBootUpdate(); },
         RunOutcome::Failed, EndCause::EraseRefused, RunPhase::Modem, "[Phase 3] Fail - [COM3]"},
        {"image too small",
         [&] {
             LoadImage(2500);
             OpenAndStart();
         },
         RunOutcome::Failed, EndCause::ImageRefused, RunPhase::Modem, "[Phase 3] Fail - [COM3]"},
        {"port without a number",
         [&] {
             phoneInfo.nPort = 0;
             EXPECT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), FALSE);
         },
         RunOutcome::Failed, EndCause::PortOpenFailed, RunPhase::None,
         "[-] COM[0] Port open fail.id[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        c.run();
        WaitEnd();
        ExpectOneEnd(c.outcome, c.cause, c.phase, c.text);
        dl.reset();
        EXPECT_EQ(owner->Ends().size(), 1u) << "destroyed after its end: nothing more";
    }
}

// The phone unplugged while a block waits for its answer: the run ends removed.
TEST_F(PhonePhase, UnpluggedAtABlockEndsRemoved) {
    LoadImage(CODE_START + 4096);
    OpenAndStart();
    ServeStart(false);
    ExpectAcked(JUMP);
    ExpectAcked(EraseFrame(CODE_START, 4096));
    EXPECT_EQ(com.Receive(1024).size(), 1024u);
    com.Hangup();
    WaitEnd();
    ExpectOneEnd(RunOutcome::Failed, EndCause::Removed, RunPhase::Modem,
                 "[Phase 3]  Fail - [COM3, id0]");
}

// A port that cannot be opened while the run waits for it ends that run like
// every failure: back to idle, nothing armed, the owner told; a later arrival
// of the port starts nothing.
TEST_F(PhonePhase, PortOpenFailureEndsTheRunThatWaitedForIt) {
    PtyPeer usb;
    owner->m_bus.MapInterface(0, usb.Path());
    usb.Send(Status(PDA_ST_HELLO));
    ASSERT_EQ(dl->StartDownload(&owner->m_info, 0), TRUE);
    usb.Receive(24);
    usb.Send(Status(PDA_ST_READY));
    dl->StartPhoneDownload(0);  // the switch to modem mode: the run waits for its port
    EXPECT_EQ(usb.Receive(12), Command(PDA_CMD_PHONE_MODE, 0));
    constexpr int OPEN_ATTEMPTS = 27;  // the opener's attempts: each one misses the port
    owner->m_bus.HidePort(OPEN_ATTEMPTS);
    EXPECT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), FALSE);
    ExpectOneEnd(RunOutcome::Failed, EndCause::PortOpenFailed, RunPhase::None,
                 "[-] COM[3] Port open fail.id[0]");
    ExpectRunEnded();
    owner->m_bus.HidePort(0);
    ASSERT_EQ(dl->StartPhoneDownload(&phoneInfo, 0), TRUE);
    EXPECT_FALSE(dl->IsWorkerRunning());
}

}  // namespace
