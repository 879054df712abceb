// Wire transcripts of the connection and the two USB phases: the test plays the
// boot loader on a pseudo-terminal and checks every packet the host writes,
// the outputs it shows and the sleeps it takes.
#include <gtest/gtest.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "EngineHarness.h"
#include "support/ScopedEnv.h"

namespace {

// OS data requests: each is its count and the image bytes each packet that answers
// it must carry.
using Requests = std::vector<std::pair<DWORD, std::vector<std::size_t>>>;

class PdaPhases : public DownloaderTest {
protected:
    void SetUp() override { Make(Variant::Downloader); }
    // Here the waits for the boot loader's flash writing end after 600 ms (reads
    // of the link after 300 ms), so that the silent paths run quickly.
    ScopedEnv flashWait{"ORVANE_FLASH_WAIT_MS", "600"};
    // A fresh boot loader on interface 0 and a fresh owner and downloader for slot 0.
    void Make(Variant variant) {
        NewDownloader(variant, 0);
        peer = std::make_unique<PtyPeer>();
        ASSERT_TRUE(usb().Ok());
        owner->m_bus.MapInterface(0, usb().Path());
    }
    PtyPeer& usb() { return *peer; }

    // USB arrival with the boot loader's hello queued; the host answers it and syncs.
    void Connect() {
        usb().Send(Status(PDA_ST_HELLO));
        ASSERT_EQ(dl->StartDownload(&owner->m_info, 0), TRUE);
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_HELLO));
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_SYNC));
        owner->m_clock.ClearSleeps();
    }
    void Select(bool eboot, bool pda, bool phone) {
        owner->Check(IDC_CHECK_EBOOT, eboot);
        owner->Check(IDC_CHECK_PDA, pda);
        owner->Check(IDC_CHECK_PHONE, phone);
    }
    // Selects the images given (and PHONE when `phone`), connects and presses Start.
    void ConnectAndStart(const Bytes* eboot, const Bytes* os, bool phone = false) {
        Select(eboot != nullptr, os != nullptr, phone);
        if (eboot) owner->SetEboot(*eboot);
        if (os) owner->SetOs(*os);
        Connect();
        dl->StartDownload(0);
    }

    // The boot loader's side of the EBOOT exchange up to the written image.
    void ServeEboot(const Bytes& image, DWORD mask = 0) {
        const DWORD length = static_cast<DWORD>(image.size());
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_EBOOT_BEGIN, length, mask));
        usb().Send(Status(PDA_ST_READY));
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_POLL, length, mask));
        std::size_t sent = 0;
        do {
            usb().Send(Status(PDA_ST_READY));
            const std::size_t piece = std::min<std::size_t>(1000, image.size() - sent);
            Bytes expected = Command(PDA_CMD_EBOOT_DATA, length, 0, PDA_PACKET_SIZE);
            std::copy_n(image.begin() + static_cast<long>(sent), piece, expected.begin() + 12);
            ASSERT_EQ(usb().Receive(PDA_PACKET_SIZE), expected) << "piece at " << sent;
            sent += piece;
        } while (sent < image.size());
        FlashWriting(SlowFlash::EbootFinal);
        usb().Send(Status(PDA_ST_READY));  // final acknowledgement
        EXPECT_EQ(usb().Receive(100), Command(PDA_CMD_EBOOT_END, 0, 0, 100));
        FlashWriting(SlowFlash::EbootWritten);
        usb().Send(Status(0));  // not yet: the host polls again
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_POLL));
        usb().Send(Status(PDA_ST_READY));
    }

    // Serves one OS data request; `pieces` are the image bytes each packet must carry.
    void ServeRequest(const Bytes& image, std::size_t& offset, DWORD count,
                      const std::vector<std::size_t>& pieces) {
        usb().Send(OsRequest(OS_REQ_DATA, count));
        for (std::size_t piece : pieces) {
            Bytes expected(OS_PACKET_SIZE, 0);
            expected[0] = OS_DATA_TAG;
            std::copy_n(image.begin() + static_cast<long>(offset), piece, expected.begin() + 16);
            ASSERT_EQ(usb().Receive(OS_PACKET_SIZE), expected) << "piece of " << piece;
            offset += piece;
            usb().Send(Bytes{0, 0, 0, 0});
        }
    }
    void ServeOsEnd() {
        FlashWriting(SlowFlash::OsDone);
        usb().Send(Status(0));
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_POLL));
        usb().Send(Status(PDA_ST_OS_DONE));
    }
    // The boot loader's side of the whole OS exchange.
    void ServeOs(const Bytes& image, const Requests& requests) {
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_OS_BEGIN, static_cast<DWORD>(image.size())));
        std::size_t offset = 0;
        for (const auto& [count, pieces] : requests) ServeRequest(image, offset, count, pieces);
        ServeOsEnd();
    }
    // The boot loader's side of phase 1 up to the first piece, not yet acknowledged.
    void ServeEbootUpToFirstPiece() {
        usb().Receive(12);
        usb().Send(Status(PDA_ST_READY));
        usb().Receive(12);
        usb().Send(Status(PDA_ST_READY));
        EXPECT_EQ(usb().Receive(PDA_PACKET_SIZE).size(), PDA_PACKET_SIZE);
    }

    // Where the boot loader takes its time writing flash before it answers.
    enum class SlowFlash { None, EbootFinal, EbootWritten, OsDone };
    SlowFlash slowFlash = SlowFlash::None;
    // Far above the read bound these tests set, far below their flash-wait bound.
    static constexpr int SLOW_FLASH_MS = 1000;
    void FlashWriting(SlowFlash step) {
        if (step == slowFlash)
            std::this_thread::sleep_for(std::chrono::milliseconds(SLOW_FLASH_MS));
    }

    // The phone stops taking what the host writes (as a stalled USB pipe does): the
    // host's writes wait for room until the stall bound. Its statuses still arrive.
    void StopHostOutput(bool stop) {
        ASSERT_EQ(::tcflow(usb().SlaveFd(), stop ? TCOOFF : TCOON), 0);
    }

    // Runs a download of a 1000-byte image up to the hand-over: after phase 1
    // (EBOOT and PHONE selected) or phase 2 (PDA and PHONE), PDA_CMD_NEXT_IMAGE received.
    void RunToHandOver(bool afterOs) {
        const Bytes image = Pattern(1000, 4);
        owner->m_info.dwPhoneLen = 0x00400123;
        ConnectAndStart(afterOs ? nullptr : &image, afterOs ? &image : nullptr, true);
        if (afterOs)
            ServeOs(image, {{1000, {1000}}});
        else
            ServeEboot(image);
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_NEXT_IMAGE));
    }

    // After a run's ending the downloader is idle with nothing armed, and the next
    // arrivals only open their links: the phone greeting again on USB gets the hello
    // answer and the sync, its COM port is opened, and no worker starts.
    void ExpectEndedAndNextArrivalsStartNothing() {
        WaitEnd();
        EXPECT_FALSE(dl->m_bFlagSet.bStart);
        EXPECT_FALSE(dl->m_bFlagSet.bCreatePhone);
        EXPECT_FALSE(dl->m_bFlagSet.bCreateUSB);
        EXPECT_FALSE(owner->State().bAwaitPort[0]);

        peer = std::make_unique<PtyPeer>();
        ASSERT_TRUE(usb().Ok());
        owner->m_bus.MapInterface(0, usb().Path());
        usb().Send(Status(PDA_ST_HELLO));
        ASSERT_EQ(dl->StartDownload(&owner->m_info, 0), TRUE);
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_HELLO));
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_SYNC));

        PtyPeer com;
        ASSERT_TRUE(com.Ok());
        owner->m_bus.MapPort(3, com.Path());
        PhoneInfo port{3};
        ASSERT_EQ(dl->StartPhoneDownload(&port, 0), TRUE);
        EXPECT_FALSE(dl->IsWorkerRunning());
        EXPECT_TRUE(usb().Quiet(100));
        EXPECT_TRUE(com.Quiet(0));
        dl.reset();  // closes the port before `com` goes
    }

    std::unique_ptr<PtyPeer> peer;  // the boot loader's side of the download interface
};

const Post FINISHED{WM_DOWNLOAD_FINISHED, 0, 0};

TEST_F(PdaPhases, ConnectionAnswersHelloSyncsAndShowsReady) {
    Connect();
    EXPECT_TRUE(dl->m_bFlagSet.bCreateUSB);
    EXPECT_FALSE(g_bUsbOpening);
    EXPECT_EQ(owner->LogText(),
              "[StartDownload => 0] StartDownload !!\r\n[-] Connect and Power-on the Device.\r\n"
              "[-] 0 Driver Opened.\r\n[-] Read Wait. = [0] \r\n[-] Read Done. = [0] \r\n"
              "[-] Device Found. = [0] \r\n");
    EXPECT_EQ(owner->Progress(), (std::vector<std::pair<int, std::string>>{{0, "0%"}}));
}

TEST_F(PdaPhases, WrongHelloClosesWithoutRetry) {
    usb().Send(Status(PDA_ST_READY));
    EXPECT_EQ(dl->StartDownload(&owner->m_info, 0), FALSE);
    EXPECT_TRUE(Logged("[-] Wrong Response From Device. DEV=[0] \r\n"));
    EXPECT_FALSE(dl->m_bFlagSet.bCreateUSB);
    EXPECT_TRUE(usb().Quiet(50));  // no hello answer
    EXPECT_TRUE(dl->Usb().Open(GUID_PDA_DOWNLOAD, 0)) << "the interface was released";
}

TEST_F(PdaPhases, NoInterfaceGivesUpAfterHundredAttempts) {
    owner->m_bus.MapInterface(0, "/nonexistent/orvane-engine-test");
    EXPECT_EQ(dl->StartDownload(&owner->m_info, 0), FALSE);
    EXPECT_EQ(owner->m_clock.Sleeps(), std::vector<std::uint32_t>(100, 100));
    EXPECT_EQ(owner->Pumps(), 100);
    EXPECT_EQ(owner->Logs().back(), "[-] Device Not Found.\r\n");
    // reset: the log output is detached
    dl->LogMessage("dropped");
    EXPECT_EQ(owner->Logs().back(), "[-] Device Not Found.\r\n");
}

struct EbootCase {
    std::size_t size;
    std::string lengthLine;
    std::vector<std::string> progress;
};

TEST_F(PdaPhases, EbootOnlyPiecesProgressAndCompleteEnding) {
    const std::vector<EbootCase> cases = {
        {2500,
         "[Phase 1] Data length = <2KB>\r\n",
         {"[Phase 1] Downloading : 040 %", "[Phase 1] Downloading : 080 %",
          "[Phase 1] Downloading : 100 %"}},
        {1500,
         "[Phase 1] Data length = <1KB>\r\n",
         {"[Phase 1] Downloading : 066 %", "[Phase 1] Downloading : 100 %"}},
        {0, "[Phase 1] Data length = <0KB>\r\n", {"[Phase 1] Downloading : 100 %"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Make(Variant::Downloader);
        const Bytes image = Pattern(c.size);
        ConnectAndStart(&image, nullptr);
        ServeEboot(image);
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
        WaitEnd();

        std::vector<std::string> expected = {"0%"};
        expected.insert(expected.end(), c.progress.begin(), c.progress.end());
        expected.push_back("[Phase 1] Done.");
        expected.push_back("Download Completed...");
        EXPECT_EQ(ProgressTexts(), expected);
        EXPECT_TRUE(Logged(c.lengthLine + "[Phase 1] Data download ready.\r\n[Phase 1] Done\r\n"
                                          "**********************************************\r\n"
                                          "*\tDownload Completed\t*\r\n"
                                          "**********************************************\r\n"));
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        EXPECT_EQ(owner->Boxes(), 1);
        EXPECT_EQ(owner->Colours(),
                  (std::vector<std::pair<int, unsigned>>{{0, SLOT_GREEN}, {0, SLOT_YELLOW}}));
        // The EBOOT box is disabled after every data packet.
        EXPECT_EQ(owner->Enables(), (std::vector<std::pair<int, bool>>(
                                        c.progress.size(), {IDC_CHECK_EBOOT, false})));
        // 800 ms before the phase, then the 20 ms polls for the written status.
        EXPECT_EQ(owner->m_clock.Sleeps(), (std::vector<std::uint32_t>{800, 20, 20}));
        ExpectEndedAndNextArrivalsStartNothing();
    }
}

TEST_F(PdaPhases, LargeEbootAndNandMask) {
    owner->State().bNandCmd = true;
    owner->State().nNandMask = 0x5;
    const Bytes image = Pattern(512000, 3);
    ConnectAndStart(&image, nullptr);
    ServeEboot(image, 0x5);
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
    WaitEnd();
    EXPECT_TRUE(Logged("[Phase 1] Data length = <500KB>\r\n"));
    int packets = 0;
    for (const auto& t : ProgressTexts()) packets += t.rfind("[Phase 1] Downloading", 0) == 0;
    EXPECT_EQ(packets, 512);
}

struct OsCase {
    const char* name;
    std::size_t size;
    Requests requests;
    std::vector<int> percents;
};

TEST_F(PdaPhases, OsRequestsAreServedInPiecesOf1008) {
    const std::vector<OsCase> cases = {
        {"3000 of 10000",
         10000,
         {{3000, {1008, 1008, 984}}, {5000, {1008, 1008, 1008, 1008, 968}}, {2000, {1008, 992}}},
         {30, 80, 100}},
        {"2016", 2016, {{2016, {1008, 1008}}}, {100}},
        {"5000 when 1500 left",
         6500,
         {{5000, {1008, 1008, 1008, 1008, 968}}, {5000, {1008, 492, 0}}},
         {76, 100}},
        {"10240 by 4096",
         10240,
         {{4096, {1008, 1008, 1008, 1008, 64}},
          {4096, {1008, 1008, 1008, 1008, 64}},
          {2048, {1008, 1008, 32}}},
         {40, 80, 100}},
        {"empty image", 0, {{100, {0}}}, {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(Variant::Downloader);
        const Bytes image = Pattern(c.size, 5);
        ConnectAndStart(nullptr, &image);
        ServeOs(image, c.requests);
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
        WaitEnd();
        std::vector<int> percents;
        for (auto& [p, t] : owner->Progress())
            if (t.rfind("[Phase 2] Downloading", 0) == 0) percents.push_back(p);
        EXPECT_EQ(percents, c.percents);
        // Green after every request read, the PDA box disabled after every request served.
        std::vector<std::pair<int, unsigned>> colours(c.requests.size(), {0, SLOT_GREEN});
        colours.push_back({0, SLOT_YELLOW});
        EXPECT_EQ(owner->Colours(), colours);
        EXPECT_EQ(owner->Enables(), (std::vector<std::pair<int, bool>>(c.requests.size(),
                                                                       {IDC_CHECK_PDA, false})));
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        EXPECT_EQ(owner->Boxes(), 1);
        EXPECT_EQ(owner->m_clock.Sleeps(), (std::vector<std::uint32_t>{800, 20}));
        ExpectEndedAndNextArrivalsStartNothing();
    }
}

TEST_F(PdaPhases, OsOtherRequestTypeIgnoredAndSplitRequestPolled) {
    const Bytes image = Pattern(1008, 9);
    ConnectAndStart(nullptr, &image);
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_OS_BEGIN, 1008));
    usb().Send(OsRequest(2, 1008));
    EXPECT_TRUE(usb().Quiet(100)) << "a request of type 2 gets no packet";
    const Bytes request = OsRequest(OS_REQ_DATA, 1008);
    usb().Send(Bytes(request.begin(), request.begin() + 7));
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_POLL));
    std::size_t offset = 0;
    ServeRequest(image, offset, 1008, {1008});
    ServeOsEnd();
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
    WaitEnd();
    EXPECT_EQ(owner->m_clock.Sleeps(), (std::vector<std::uint32_t>{800, 20, 20}));
}

TEST_F(PdaPhases, EbootThenOsOnSameLinkOneBox) {
    const Bytes eboot = Pattern(1200, 1), os = Pattern(2000, 2);
    ConnectAndStart(&eboot, &os);
    ServeEboot(eboot);
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_NEXT_IMAGE));
    ServeOs(os, {{2000, {1008, 992}}});
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
    WaitEnd();
    EXPECT_TRUE(
        Logged("[Phase 1] Done\r\n[Phase 1] Waiting for a next image...\r\n"
               "[Phase 2] Data length = <1KB>\r\n[Phase 2] Data download ready.\r\n"));
    EXPECT_EQ(owner->Boxes(), 1);
    EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
    EXPECT_EQ(owner->m_clock.Sleeps(), (std::vector<std::uint32_t>{800, 20, 20, 800, 20}));
}

// Hand-over to the modem's download mode after phase 1 or phase 2: on status 15
// (and after phase 2 a 1000 ms wait) the slot is marked as waiting for its port,
// then PDA_CMD_PHONE_MODE goes out. The switch is held back by a stalled pipe here,
// so that the order of the mark and the packet shows.
TEST_F(PdaPhases, HandOverWaitsThenMarksSlotBeforeTheSwitch) {
    for (bool afterOs : {false, true}) {
        SCOPED_TRACE(afterOs ? "after phase 2" : "after phase 1");
        ScopedEnv stallBound("ORVANE_READ_LIMIT_MS", "10000");
        Make(Variant::Downloader);
        RunToHandOver(afterOs);
        EXPECT_TRUE(usb().Quiet(50));
        EXPECT_EQ(owner->m_clock.Sleeps().back(), 20u) << "nothing is waited for before 15";
        StopHostOutput(true);
        usb().Send(Status(PDA_ST_READY));
        ASSERT_TRUE(WaitFor([&] { return owner->State().bAwaitPort[0].load(); }));
        EXPECT_EQ(usb().HostQueued(), 0) << "status 15 was read";
        EXPECT_EQ(owner->m_clock.Sleeps().back(), afterOs ? 1000u : 20u);
        StopHostOutput(false);
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_PHONE_MODE, 0x00400123));
        WaitEnd();
        EXPECT_TRUE(owner->State().bAwaitPort[0]);
        EXPECT_TRUE(dl->m_bFlagSet.bStart) << "the port arrival starts the modem phase";
        EXPECT_TRUE(owner->Posts().empty());
        EXPECT_EQ(owner->Boxes(), 0);
        EXPECT_EQ(ProgressTexts().back(), "Waiting for a next image...");
        EXPECT_EQ(owner->Colours().back(), std::make_pair(0, SLOT_YELLOW));
        dl.reset();
        owner->State().bAwaitPort[0] = false;
    }
}

// A hand-over the boot loader refuses (a status other than 15) or never answers
// ends the run on the phase's time-out path: no switch, the slot is not left
// waiting for a port, and the owner is told the run is over.
TEST_F(PdaPhases, HandOverRefusedOrLostEndsTheRun) {
    struct Case {
        bool afterOs;
        std::optional<BYTE> answer;  // none: the boot loader stays silent
        const char* log;
        const char* progress;
    };
    const Case cases[] = {
        {false, PDA_ST_HELLO, "[Phase 1] Error Hanppen - Received data zero\r\n",
         "[Phase 1] TIME OUT. Can't access device.."},
        {false, std::nullopt, "[Phase 1] Error Hanppen - Received data zero\r\n",
         "[Phase 1] TIME OUT. Can't access device.."},
        {true, PDA_ST_OS_DONE, "[Phase 2] Error Hanppen - Received Data zero\r\n",
         "[Phase 2] TIME OUT. Can't Access Device.."},
        {true, std::nullopt, "[Phase 2] Error Hanppen - Received Data zero\r\n",
         "[Phase 2] TIME OUT. Can't Access Device.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.afterOs ? "after phase 2, " : "after phase 1, ") +
                     (c.answer ? "refused" : "lost"));
        Make(Variant::Downloader);
        RunToHandOver(c.afterOs);
        if (c.answer) usb().Send(Status(*c.answer));
        WaitEnd();
        EXPECT_TRUE(usb().Quiet(50)) << "no PDA_CMD_PHONE_MODE";
        EXPECT_EQ(ProgressTexts().back(), c.progress);
        EXPECT_TRUE(Logged(c.log));
        EXPECT_EQ(owner->Colours().back(), std::make_pair(0, SLOT_RED));
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        EXPECT_EQ(owner->Boxes(), 0);
        const auto sleeps = owner->m_clock.Sleeps();
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 0);
        ExpectEndedAndNextArrivalsStartNothing();
    }
}

// SYNC goes out before any later packet, also when the operator switches a phone
// to its modem mode right after the hello (the sync is written by its own thread).
TEST_F(PdaPhases, SyncPrecedesThePhoneOnlySwitch) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Make(Variant::Downloader);
        owner->m_info.dwPhoneLen = 0x00390000;
        usb().Send(Status(PDA_ST_HELLO));
        usb().Send(Status(PDA_ST_READY));  // the status the switch reads
        ASSERT_EQ(dl->StartDownload(&owner->m_info, 0), TRUE);
        dl->StartPhoneDownload(0);
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_HELLO));
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_SYNC));
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_PHONE_MODE, 0x00390000));
        EXPECT_TRUE(owner->State().bAwaitPort[0]);
        dl.reset();
        owner->State().bAwaitPort[0] = false;
    }
}

// Where the boot loader may be writing flash before it answers (the final EBOOT
// acknowledgement, the written status after EBOOT_END, the status after the last
// OS acknowledgement) the host waits up to the flash-wait bound, not the read bound.
TEST_F(PdaPhases, SlowFlashWritingIsWaitedFor) {
    for (SlowFlash late : {SlowFlash::EbootFinal, SlowFlash::EbootWritten, SlowFlash::OsDone}) {
        SCOPED_TRACE(static_cast<int>(late));
        ScopedEnv readLimit("ORVANE_READ_LIMIT_MS", "300");
        ScopedEnv flashBound("ORVANE_FLASH_WAIT_MS", "10000");
        Make(Variant::Downloader);
        EXPECT_EQ(dl->Usb().FlashWaitMs(), 10000u);
        slowFlash = late;
        const Bytes eboot = Pattern(1500, 1), os = Pattern(1000, 2);
        ConnectAndStart(&eboot, &os);
        ServeEboot(eboot);
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_NEXT_IMAGE));
        ServeOs(os, {{1000, {1000}}});
        EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
        WaitEnd();
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        EXPECT_EQ(owner->Boxes(), 1);
        dl.reset();
    }
}

// A packet the phone takes nothing of for the stall bound (here the read bound,
// 300 ms) ends the phase on its time-out path at once: the host reads no further
// answer and sends nothing more. A PHONE-only switch that does not go out ends
// the run too (no port will come), without texts of a phase.
TEST_F(PdaPhases, StalledWriteEndsThePhase) {
    struct Case {
        const char* name;
        std::function<void()> runToStall;  // stops the host's output
        int unread;                        // answers queued and never read
        const char* log;                   // null: no phase ran
        const char* progress;              // null: no phase ran
    };
    const Case cases[] = {
        {"EBOOT piece",
         [this] {
             const Bytes image = Pattern(2500);
             ConnectAndStart(&image, nullptr);
             usb().Receive(12);
             usb().Send(Status(PDA_ST_READY));
             usb().Receive(12);
             StopHostOutput(true);
             for (int i = 0; i < 3; ++i) usb().Send(Status(PDA_ST_READY));
         },
         24, "[Phase 1] Error Hanppen - Received data zero\r\n",
         "[Phase 1] TIME OUT. Can't access device.."},
        {"OS data packet",
         [this] {
             const Bytes image = Pattern(3000);
             ConnectAndStart(nullptr, &image);
             usb().Receive(12);
             StopHostOutput(true);
             usb().Send(OsRequest(OS_REQ_DATA, 3000));
             for (int i = 0; i < 3; ++i) usb().Send(Bytes{0, 0, 0, 0});
         },
         12, "[Phase 2]Error Hanppen - Received Data zero\r\n",
         "[Phase 2] TIME OUT. Can't Access Device.."},
        {"hand-over",
         [this] {
             const Bytes image = Pattern(1000);
             ConnectAndStart(nullptr, &image, true);
             usb().Receive(12);
             std::size_t offset = 0;
             ServeRequest(image, offset, 1000, {1000});
             StopHostOutput(true);
             usb().Send(Status(PDA_ST_OS_DONE));
             usb().Send(Status(PDA_ST_READY));  // for PDA_CMD_NEXT_IMAGE, never read
         },
         12, "[Phase 2] Error Hanppen - Received Data zero\r\n",
         "[Phase 2] TIME OUT. Can't Access Device.."},
        {"PHONE-only switch",
         [this] {
             Select(false, false, true);
             Connect();
             StopHostOutput(true);
             usb().Send(Status(PDA_ST_READY));  // for PDA_CMD_PHONE_MODE, never read
             dl->StartPhoneDownload(0);
         },
         12, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv stallBound("ORVANE_READ_LIMIT_MS", "300");
        Make(Variant::Downloader);
        c.runToStall();
        WaitEnd();
        EXPECT_EQ(usb().HostQueued(), c.unread);
        StopHostOutput(false);
        EXPECT_TRUE(usb().Quiet(50));
        if (c.log) {
            EXPECT_TRUE(Logged(c.log));
        }
        if (c.progress) {
            EXPECT_EQ(ProgressTexts().back(), c.progress);
        }
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        ExpectEndedAndNextArrivalsStartNothing();
    }
}

// A worker that ends at once (an image record without its bytes) leaves nothing
// armed: the start was remembered before the worker started, and its ending cleared i
TEST_F(PdaPhases, WorkerEndingAtOnceLeavesNothingArmed) {
    Select(true, false, false);
    owner->m_info.dwEbootLen = 100;  // no buffer behind it
    Connect();
    dl->StartDownload(0);
    WaitEnd();
    EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
    ExpectEndedAndNextArrivalsStartNothing();
}

// While a worker runs, the operator's starts start nothing, arm nothing and do not
// mark the owner running again; the run in progress goes on to its own end.
TEST_F(PdaPhases, OperatorStartWhileWorkerRunsStartsNothing) {
    const Bytes image = Pattern(500);
    ConnectAndStart(&image, nullptr);
    ServeEbootUpToFirstPiece();  // the worker now waits for the final acknowledgement
    owner->State().bRunning = false;
    dl->StartDownload(0);
    dl->StartPhoneDownload(0);
    EXPECT_FALSE(owner->State().bRunning);
    EXPECT_TRUE(dl->IsWorkerRunning());
    EXPECT_TRUE(usb().Quiet(50)) << "no second begin, no switch";
    usb().Send(Status(PDA_ST_READY));
    EXPECT_EQ(usb().Receive(100), Command(PDA_CMD_EBOOT_END, 0, 0, 100));
    usb().Send(Status(PDA_ST_READY));
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
    WaitEnd();
    EXPECT_EQ(owner->Boxes(), 1);
    EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
    ExpectEndedAndNextArrivalsStartNothing();
}

// A port arrival that starts the modem phase while the PDA worker still runs
// returns at once: the UI thread never waits for that worker. The modem phase's
// worker runs only once the PDA worker has ended.
TEST_F(PdaPhases, PortArrivalWhilePdaWorkerRunsDoesNotWaitForIt) {
    const Bytes image = Pattern(1000);
    owner->m_info.dwPhoneLen = 0x00400123;
    ConnectAndStart(nullptr, &image, true);
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_OS_BEGIN, 1000));
    PtyPeer com;
    ASSERT_TRUE(com.Ok());
    owner->m_bus.MapPort(3, com.Path());
    PhoneInfo port{3};
    // The PDA worker waits for a request from this thread: a wait for its end
    // would last until its read bound and end the PDA run.
    ASSERT_EQ(dl->StartPhoneDownload(&port, 0), TRUE);
    EXPECT_TRUE(owner->Posts().empty());
    std::size_t offset = 0;
    ServeRequest(image, offset, 1000, {1000});
    ServeOsEnd();
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_NEXT_IMAGE));
    EXPECT_TRUE(owner->Posts().empty()) << "the modem phase has not run";
    usb().Send(Status(PDA_ST_READY));
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_PHONE_MODE, 0x00400123));
    WaitEnd();
    EXPECT_TRUE(Logged("[Phase 2] DONE.\r\n[Phase 2] Waiting for a next image...\r\n"));
    dl.reset();  // closes the port before `com` goes
}

// Every way the boot loader can stop answering, silent (read bound) or unplugged.
enum class Stop { Silent, Unplug };

TEST_F(PdaPhases, Phase1DataTimeout) {
    for (Stop stop : {Stop::Silent, Stop::Unplug}) {
        SCOPED_TRACE(stop == Stop::Silent ? "silent" : "unplugged");
        Make(Variant::Downloader);
        const Bytes image = Pattern(2500);
        ConnectAndStart(&image, nullptr);
        ServeEbootUpToFirstPiece();
        if (stop == Stop::Unplug) usb().Hangup();
        WaitEnd();
        if (stop == Stop::Silent) {  // the second piece still goes out before the verdict
            EXPECT_EQ(usb().Receive(PDA_PACKET_SIZE).size(), PDA_PACKET_SIZE);
        }
        EXPECT_EQ(ProgressTexts().back(), "[Phase 1] TIME OUT. Can't access device..");
        EXPECT_TRUE(Logged("[Phase 1] Error Hanppen - Received data zero\r\n"));
        EXPECT_EQ(owner->Colours().back(), std::make_pair(0, SLOT_RED));
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        EXPECT_EQ(owner->Boxes(), 0);
        ExpectEndedAndNextArrivalsStartNothing();
    }
}

TEST_F(PdaPhases, Phase1FinalTimeoutEndsRunWhenNothingFollows) {
    const Bytes image = Pattern(500);
    ConnectAndStart(&image, nullptr);
    ServeEbootUpToFirstPiece();
    WaitEnd();  // no final acknowledgement
    // The data time-out path, with the final time-out's caption left on screen.
    EXPECT_EQ(ProgressTexts().back(), "[Phase 1] TIME OUT :: Can't access device..");
    EXPECT_TRUE(Logged("[Phase 1] Error Hanppen - Received data zero\r\n"));
    EXPECT_EQ(owner->Colours().back(), std::make_pair(0, SLOT_RED));
    EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
    EXPECT_TRUE(usb().Quiet(50)) << "no end packet";
    ExpectEndedAndNextArrivalsStartNothing();
}

TEST_F(PdaPhases, Phase1FinalTimeoutLeavesLinkToPhase2) {
    const Bytes eboot = Pattern(500), os = Pattern(3000);
    ConnectAndStart(&eboot, &os);
    ServeEbootUpToFirstPiece();
    // Silence: phase 1 ends without a reset, phase 2 begins on the same link.
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_OS_BEGIN, 3000));
    WaitEnd();
    EXPECT_TRUE(Logged("[Phase 2] Error Hanppen - Received Data zero\r\n"));
    EXPECT_EQ(ProgressTexts().back(), "[Phase 2] TIME OUT. Can't Access Device..");
    EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
    EXPECT_FALSE(owner->State().bSlotFree[0]);
    ExpectEndedAndNextArrivalsStartNothing();
}

// The run ended with phase 1: the worker does not begin phase 2, so it posts
// nothing more and writes nothing to whatever link the downloader opens next.
TEST_F(PdaPhases, Phase1FailureEndsTheWorkerWithoutPhase2) {
    const Bytes eboot = Pattern(2500), os = Pattern(3000);
    ConnectAndStart(&eboot, &os);
    ServeEbootUpToFirstPiece();
    WaitEnd();
    EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
    EXPECT_EQ(ProgressTexts().back(), "[Phase 1] TIME OUT. Can't access device..");
    EXPECT_FALSE(Logged("[Phase 2]"));
    ExpectEndedAndNextArrivalsStartNothing();
}

TEST_F(PdaPhases, LinkGoneDuringFinalPollsEndsThePhase) {
    for (bool os : {false, true}) {
        SCOPED_TRACE(os ? "polls for 18" : "polls for 15");
        Make(Variant::Downloader);
        const Bytes image = Pattern(100);
        ConnectAndStart(os ? nullptr : &image, os ? &image : nullptr);
        if (os) {
            usb().Receive(12);
            usb().Send(OsRequest(OS_REQ_DATA, 100));
            usb().Receive(OS_PACKET_SIZE);
            usb().Send(Bytes{0, 0, 0, 0});
        } else {
            ServeEbootUpToFirstPiece();
            usb().Send(Status(PDA_ST_READY));
            usb().Receive(100);
        }
        usb().Send(Status(0));
        usb().Receive(12);  // one poll
        usb().Hangup();
        WaitEnd();
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        EXPECT_EQ(owner->Colours().back(), std::make_pair(0, SLOT_RED));
        ExpectEndedAndNextArrivalsStartNothing();
    }
}

TEST_F(PdaPhases, Phase2AcknowledgementAndRequestTimeouts) {
    for (bool ack : {true, false}) {
        SCOPED_TRACE(ack ? "acknowledgement" : "request");
        Make(Variant::Downloader);
        const Bytes image = Pattern(3000);
        ConnectAndStart(nullptr, &image);
        usb().Receive(12);
        if (ack) {
            usb().Send(OsRequest(OS_REQ_DATA, 500));
            usb().Receive(OS_PACKET_SIZE);
        }
        WaitEnd();
        EXPECT_TRUE(Logged(ack ? "[Phase 2]Error Hanppen - Received Data zero\r\n"
                               : "[Phase 2] Error Hanppen - Received Data zero\r\n"));
        EXPECT_EQ(ProgressTexts().back(), "[Phase 2] TIME OUT. Can't Access Device..");
        EXPECT_EQ(owner->Posts(), std::vector<Post>{FINISHED});
        EXPECT_FALSE(owner->State().bSlotFree[0]);
        ExpectEndedAndNextArrivalsStartNothing();
    }
}

TEST_F(PdaPhases, StartBeforeArrivalStartsWorkerOnHello) {
    Select(true, false, false);
    const Bytes image = Pattern(700);
    owner->SetEboot(image);
    dl->StartDownload(0);  // armed: no link yet
    EXPECT_TRUE(dl->m_bFlagSet.bStart);
    EXPECT_TRUE(owner->State().bRunning);
    EXPECT_FALSE(dl->IsWorkerRunning());
    usb().Send(Status(PDA_ST_HELLO));
    ASSERT_EQ(dl->StartDownload(&owner->m_info, 0), TRUE);
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_HELLO));
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_SYNC));
    ServeEboot(image);
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
    WaitEnd();
    EXPECT_EQ(owner->Boxes(), 1);
}

TEST_F(PdaPhases, UpgraderTextsAndSelectionFlags) {
    Make(Variant::Upgrader);
    auto& s = owner->State();
    s.bDoEboot = s.bHasEboot = true;
    s.bDoPda = s.bHasPda = true;
    s.bNandCmd = true;  // never sent by the upgrader
    s.nNandMask = 3;
    const Bytes eboot = Pattern(10), os = Pattern(20);
    owner->SetEboot(eboot);
    owner->SetOs(os);
    Connect();
    dl->StartDownload(0);
    ServeEboot(eboot, 0);
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_NEXT_IMAGE));
    ServeOs(os, {{20, {20}}});
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
    WaitEnd();
    EXPECT_EQ(
        owner->LogText(),
        "[StartDownload => 0] StartDownload !!\r\n[PDA] Connect and Power-on the Device.\r\n"
        "[PDA-0]Driver Opened.\r\n[PDA]Read Wait. = [0] \r\n[PDA]Read Done. = [0] \r\n"
        "[PDA]Device Found. = [0] \r\n[PDA]Eboot data length = <0KB>\r\n"
        "[PDA]EBoot data download ready.\r\n[Phase 1] Done.\r\nOsImage data length = <0KB>\r\n"
        "[PDA]OsImage data download ready.\r\n[Phase 2] DONE.\r\n"
        "**********************\r\n* Download Completed *\r\n**********************\r\n");
    EXPECT_EQ(owner->Progress().front().second, "The device is ready to be downloaded.");
    EXPECT_TRUE(owner->Colours().empty());
    EXPECT_TRUE(owner->Enables().empty());
    // The phases leave the package's selection as they found it: the next
    // phone's run writes every image again, whatever this run did.
    EXPECT_TRUE(s.bDoEboot);
    EXPECT_TRUE(s.bDoPda);
}

TEST_F(PdaPhases, StaggerOfSlot3) {
    owner->m_bus.MapInterface(3, usb().Path());  // slot 3 takes the lowest free of 0..3
    owner->m_bus.MapInterface(0, "/nonexistent/orvane-engine-test");
    Select(true, false, false);
    const Bytes image = Pattern(10);
    owner->SetEboot(image);
    usb().Send(Status(PDA_ST_HELLO));
    ASSERT_EQ(dl->StartDownload(&owner->m_info, 3), TRUE);
    usb().Receive(24);
    owner->m_clock.ClearSleeps();
    dl->StartDownload(3);
    ServeEboot(image);
    usb().Receive(12);
    WaitEnd();
    EXPECT_EQ(owner->m_clock.Sleeps().front(), 650u);
    EXPECT_EQ(owner->Posts(), (std::vector<Post>{{WM_DOWNLOAD_FINISHED, 3, 0}}));
}

// Every way a run on the download interface ends reports exactly one end
// event, with its outcome, cause, the phase it ended in and the text shown.
TEST_F(PdaPhases, EveryEndingReportsOneEnd) {
    const char* const phase1TimeOut = "[Phase 1] TIME OUT. Can't access device..";
    const char* const phase2TimeOut = "[Phase 2] TIME OUT. Can't Access Device..";
    struct Case {
        const char* name;
        std::function<void()> run;  // plays the boot loader up to the ending
        RunOutcome outcome;
        EndCause cause;
        RunPhase phase;
        std::string text;
    };
    const Bytes small = Pattern(500), image = Pattern(2500);
    const Case cases[] = {
        {"wrong hello",
         [&] {
             usb().Send(Status(PDA_ST_READY));
             EXPECT_EQ(dl->StartDownload(&owner->m_info, 0), FALSE);
         },
         RunOutcome::Failed, EndCause::WrongHello, RunPhase::None,
         "[-] Wrong Response From Device. DEV=[0]"},
        {"no hello", [&] { EXPECT_EQ(dl->StartDownload(&owner->m_info, 0), FALSE); },
         RunOutcome::TimedOut, EndCause::NoHelloAnswer, RunPhase::None,
         "[-] Wrong Response From Device. DEV=[0]"},
        {"no interface",
         [&] {
             owner->m_bus.MapInterface(0, "/nonexistent/orvane-engine-test");
             EXPECT_EQ(dl->StartDownload(&owner->m_info, 0), FALSE);
         },
         RunOutcome::Failed, EndCause::DeviceNotFound, RunPhase::None, "[-] Device Not Found."},
        {"EBOOT written",
         [&] {
             ConnectAndStart(&image, nullptr);
             ServeEboot(image);
             EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
         },
         RunOutcome::Completed, EndCause::None, RunPhase::Eboot, "Download Completed..."},
        {"EBOOT and OS written",
         [&] {
             ConnectAndStart(&small, &image);
             ServeEboot(small);
             EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_NEXT_IMAGE));
             ServeOs(image, {{2500, {1008, 1008, 484}}});
             EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
         },
         RunOutcome::Completed, EndCause::None, RunPhase::OsImage, "Download Completed..."},
        {"EBOOT image without its bytes",
         [&] {
             Select(true, false, false);
             owner->m_info.dwEbootLen = 100;
             Connect();
             dl->StartDownload(0);
         },
         RunOutcome::Failed, EndCause::ImageRefused, RunPhase::Eboot, phase1TimeOut},
        {"EBOOT piece not acknowledged",
         [&] {
             ConnectAndStart(&image, nullptr);
             ServeEbootUpToFirstPiece();
         },
         RunOutcome::TimedOut, EndCause::AckTimeout, RunPhase::Eboot, phase1TimeOut},
        {"unplugged in phase 1",
         [&] {
             ConnectAndStart(&image, nullptr);
             ServeEbootUpToFirstPiece();
             usb().Hangup();
         },
         RunOutcome::Failed, EndCause::Removed, RunPhase::Eboot, phase1TimeOut},
        {"EBOOT final acknowledgement missing",
         [&] {
             ConnectAndStart(&small, nullptr);
             ServeEbootUpToFirstPiece();
         },
         RunOutcome::TimedOut, EndCause::AckTimeout, RunPhase::Eboot,
         "[Phase 1] TIME OUT :: Can't access device.."},
        {"phase 1 fails, phase 2 is not begun",
         [&] {
             ConnectAndStart(&image, &image);
             ServeEbootUpToFirstPiece();
         },
         RunOutcome::TimedOut, EndCause::AckTimeout, RunPhase::Eboot, phase1TimeOut},
        {"EBOOT final acknowledgement missing, phase 2 follows",
         [&] {
             ConnectAndStart(&small, &image);
             ServeEbootUpToFirstPiece();
             EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_OS_BEGIN, 2500));
         },
         RunOutcome::TimedOut, EndCause::RequestTimeout, RunPhase::OsImage, phase2TimeOut},
        {"OS acknowledgement missing",
         [&] {
             ConnectAndStart(nullptr, &image);
             usb().Receive(12);
             usb().Send(OsRequest(OS_REQ_DATA, 500));
             usb().Receive(OS_PACKET_SIZE);
         },
         RunOutcome::TimedOut, EndCause::AckTimeout, RunPhase::OsImage, phase2TimeOut},
        {"OS request missing",
         [&] {
             ConnectAndStart(nullptr, &image);
             usb().Receive(12);
         },
         RunOutcome::TimedOut, EndCause::RequestTimeout, RunPhase::OsImage, phase2TimeOut},
        {"unplugged in phase 2",
         [&] {
             ConnectAndStart(nullptr, &image);
             usb().Receive(12);
             usb().Send(OsRequest(OS_REQ_DATA, 2500));
             usb().Receive(OS_PACKET_SIZE);
             usb().Hangup();
         },
         RunOutcome::Failed, EndCause::Removed, RunPhase::OsImage, phase2TimeOut},
        {"hand-over refused after phase 1",
         [&] {
             RunToHandOver(false);
             usb().Send(Status(PDA_ST_HELLO));
         },
         RunOutcome::Failed, EndCause::HandOverRefused, RunPhase::Eboot, phase1TimeOut},
        {"hand-over unanswered after phase 2", [&] { RunToHandOver(true); }, RunOutcome::TimedOut,
         EndCause::AckTimeout, RunPhase::OsImage, phase2TimeOut},
        {"OS begin not taken",
         [&] {
             ConnectAndStart(nullptr, &image);
             EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_OS_BEGIN, 2500));
             StopHostOutput(true);
             usb().Send(OsRequest(OS_REQ_DATA, 2500));
         },
         RunOutcome::TimedOut, EndCause::WriteTimeout, RunPhase::OsImage, phase2TimeOut},
        {"PHONE-only switch not taken",
         [&] {
             Select(false, false, true);
             Connect();
             StopHostOutput(true);
             dl->StartPhoneDownload(0);
         },
         RunOutcome::TimedOut, EndCause::WriteTimeout, RunPhase::None, ""},
        {"reset during phase 1",
         [&] {
             ConnectAndStart(&image, nullptr);
             ServeEbootUpToFirstPiece();
             dl->InitDownloader(0);
         },
         RunOutcome::Interrupted, EndCause::Stopped, RunPhase::Eboot, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(Variant::Downloader);
        c.run();
        WaitEnd();
        if (c.cause == EndCause::WriteTimeout) StopHostOutput(false);
        ExpectOneEnd(c.outcome, c.cause, c.phase, c.text);
        dl.reset();
        EXPECT_EQ(owner->Ends().size(), 1u) << "destroyed after its end: nothing more";
    }
}

// A downloader destroyed while its run is open ends that run, stopped, once.
TEST_F(PdaPhases, DestroyedDuringARunEndsItStopped) {
    const Bytes image = Pattern(2500);
    ConnectAndStart(&image, nullptr);
    ServeEbootUpToFirstPiece();
    dl.reset();
    ExpectOneEnd(RunOutcome::Interrupted, EndCause::Stopped, RunPhase::Eboot, "");
}

// A hand-over that went out leaves the run open: it goes on at the COM port.
TEST_F(PdaPhases, HandOverLeavesTheRunOpen) {
    RunToHandOver(false);
    usb().Send(Status(PDA_ST_READY));
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_PHONE_MODE, 0x00400123));
    WaitEnd();
    EXPECT_TRUE(owner->Ends().empty());
    dl.reset();
    owner->State().bAwaitPort[0] = false;
}

// The events of a run, in order: the opening's log, the start, each phase with
// its changing percentages, the end. The log events carry exactly the text the
// log window shows.
TEST_F(PdaPhases, EventsOfARunInOrder) {
    const Bytes eboot = Pattern(2500, 1), os = Pattern(3000, 2);
    ConnectAndStart(&eboot, &os);
    ServeEboot(eboot);
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_NEXT_IMAGE));
    ServeOs(os, {{3000, {1008, 1008, 984}}});
    EXPECT_EQ(usb().Receive(12), Command(PDA_CMD_COMPLETE));
    WaitEnd();

    std::string logged;
    std::vector<std::string_view> kinds;  // without the log, a run of progress as one
    std::vector<std::pair<RunPhase, int>> progress;
    for (const RunEvent& e : owner->Events()) {
        EXPECT_EQ(e.slot, 0);
        if (e.kind == RunEventKind::Log) {
            logged += e.text;
            continue;
        }
        if (e.kind == RunEventKind::Progress) progress.emplace_back(e.phase, e.percent);
        if (kinds.empty() || kinds.back() != KindName(e.kind)) kinds.push_back(KindName(e.kind));
    }
    EXPECT_EQ(logged, owner->LogText());
    EXPECT_EQ(kinds, (std::vector<std::string_view>{"start", "phase", "progress", "phase",
                                                    "progress", "end"}));
    EXPECT_EQ(progress, (std::vector<std::pair<RunPhase, int>>{{RunPhase::Eboot, 40},
                                                               {RunPhase::Eboot, 80},
                                                               {RunPhase::Eboot, 100},
                                                               {RunPhase::OsImage, 100}}));
}

}  // namespace
