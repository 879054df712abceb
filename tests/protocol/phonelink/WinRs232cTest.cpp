/*
 * Runs CWinRs232cSync against pseudo-terminals, so opening, reading, writing, waiting and closing
 * are checked without hardware. The fixture maps a port number to a PtyPeer's path in a FakeBus;
 * the port finds its device through that bus, while the test plays the other end by sending,
 * receiving or hanging up. A FakeClock shared by the ports records the sleeps they ask for, which
 * shows the settle after an open. Tests go through Init, then Open, then traffic, and waits that
 * another party must end run on a second thread.
 */
#include "phonelink/WinRs232c.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/Types.h"
#include "support/FakeBus.h"
#include "support/PtyPeer.h"

namespace {

using Bytes = std::vector<BYTE>;

using Clock = std::chrono::steady_clock;

// The open traces are checked below: turn them on before anything traces.
const bool kTracesOn = ::setenv("ORVANE_DEBUG", "1", 1) == 0;

// Far longer than any wait below may take when it ends as it should.
constexpr DWORD kLongBoundMs = 30000;
// A wait that ended only at its 30 s bound would miss this 5 s limit, so the two values must stay
// well apart.
constexpr auto kPromptly = std::chrono::seconds(5);

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Ok());
        m_bus.MapPort(5, m_pty.Path());
    }

    // Init and Open of COM5 as the port opener does it.
    void OpenCom5(CWinRs232cSync& port) {
        // A failed ASSERT here leaves only this helper; the calling test still runs on with a port
        // that is not open.
        ASSERT_EQ(port.Init(), TRUE);
        ASSERT_EQ(port.Open("COM5:", 115200, 'N', 8, 0), TRUE);
    }

    PtyPeer m_pty;
    FakeBus m_bus;
    FakeClock m_clock;
};

TEST_F(SerialPortTest, OpenResolvesTheNameSetsTheLineAndSettles) {
    PtyPeer com12;
    ASSERT_TRUE(com12.Ok());
    m_bus.MapPort(12, com12.Path());
    struct Case {
        const char* name;
        PtyPeer* pty;
    };
    // Both spellings must lead to a port number: the plain name with its colon, and the
    // device-prefix form used here for a two-digit number.
    for (const Case& c : {Case{"COM5:", &m_pty}, Case{"\\\\.\\COM12", &com12}}) {
        SCOPED_TRACE(c.name);
        CWinRs232cSync port(m_bus, m_clock);
        // The clock outlives each pass, so it is cleared to leave only this open's sleeps in the
        // list compared below.
        m_clock.ClearSleeps();
        ASSERT_EQ(port.Init(), TRUE);
        ASSERT_EQ(port.Open(c.name, 115200, 'N', 8, 0), TRUE);
        EXPECT_EQ(port.IsOpen(), TRUE);
        // Comparing the whole list also proves that a first-try success sleeps once, with no retry
        // delay added.
        EXPECT_EQ(m_clock.Sleeps(), std::vector<std::uint32_t>{SERIAL_OPEN_SETTLE_MS});

        termios tio{};
        // The settings are read back through the peer's own descriptor, which shows what the tty
        // really holds rather than what the port believes it set.
        ASSERT_EQ(::tcgetattr(c.pty->SlaveFd(), &tio), 0);
        EXPECT_EQ(::cfgetispeed(&tio), B115200);
        EXPECT_EQ(::cfgetospeed(&tio), B115200);
        // CSIZE masks a multi-bit field, so the character size is compared with CS8; the flags
        // after it are single bits that must all be clear for raw 8N1 traffic without flow
        // control.
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);

        EXPECT_EQ(port.Close(), TRUE);
        EXPECT_EQ(port.IsOpen(), FALSE);
        EXPECT_EQ(port.Close(), FALSE);
    }
}

TEST_F(SerialPortTest, NamesThatNameNoPresentPortFail) {
    // Only port 5 is mapped here, so COM7 is well formed in both spellings yet leads to no device.
    for (const char* name : {"COM#:115200,N,8,0", "COM0:", "COM7:", "\\\\.\\COM7", ""}) {
        SCOPED_TRACE(name);
        CWinRs232cSync port(m_bus, m_clock);
        m_clock.ClearSleeps();
        ASSERT_EQ(port.Init(), TRUE);
        EXPECT_EQ(port.Open(name, 115200, 'N', 8, 0), FALSE);
        EXPECT_EQ(port.IsOpen(), FALSE);
        // The settle belongs to an open that succeeded; a name without a device must fail without
        // any delay.
        EXPECT_TRUE(m_clock.Sleeps().empty());
    }
}

TEST_F(SerialPortTest, PortHeldElsewhereFailsAfterOneRetryAndTracesBoth) {
    CWinRs232cSync holder(m_bus, m_clock);
    OpenCom5(holder);

    ASSERT_TRUE(kTracesOn);
    CWinRs232cSync second(m_bus, m_clock);
    ASSERT_EQ(second.Init(), TRUE);
    // Capture starts after the holder's open, so the text compared below holds only the second
    // port's two attempts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Open("COM5:", 115200, 'N', 8, 0), FALSE);
    const std::string traces = testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.IsOpen(), FALSE);
    EXPECT_EQ(traces,
              "SUCCESS! CreateFile() COM<COM5:>= m_Handle : ffffffff  ERROR CODE : 32\n"
              "RETRY CreateFile() COM<COM5:>= m_Handle : ffffffff  ERROR CODE : 32\n");

    // Once the holder lets go the port opens.
    ASSERT_EQ(holder.Close(), TRUE);
    // The same object opens without another Init, so a failed Open must leave it usable.
    EXPECT_EQ(second.Open("COM5:", 115200, 'N', 8, 0), TRUE);
}

TEST_F(SerialPortTest, FailedSetUpLeavesThePortOpenUntilTheNextOpen) {
    CWinRs232cSync port(m_bus, m_clock);
    ASSERT_EQ(port.Init(), TRUE);
    // A framing the port cannot speak fails after the device was opened.
    EXPECT_EQ(port.Open("COM5:", 115200, 'E', 7, 2), FALSE);
    // The failed Open returns FALSE but leaves IsOpen TRUE, so callers can't take one for the
    // other; the next Open must cope with the device still held.
    EXPECT_EQ(port.IsOpen(), TRUE);
    EXPECT_EQ(port.Open("COM5:", 115200, 'N', 8, 0), TRUE);
}

TEST_F(SerialPortTest, OpenDiscardsWhatWasQueuedBefore) {
    m_pty.Send(Bytes(100, 0x55));
    // Without this wait some bytes could arrive after Open had discarded the queue, and the read
    // below would find them.
    ASSERT_TRUE(m_pty.WaitHostQueued(100));
    CWinRs232cSync port(m_bus, m_clock);
    OpenCom5(port);
    BYTE buf[SERIAL_READ_CHUNK];
    EXPECT_EQ(port.Read(buf, 0), 0u);
}

TEST_F(SerialPortTest, CountZeroReadsTakeWhatIsQueuedInPiecesOf1024) {
    CWinRs232cSync port(m_bus, m_clock);
    OpenCom5(port);
    BYTE buf[SERIAL_READ_BUF_SIZE];
    EXPECT_EQ(port.Read(buf, 0), 0u);  // nothing queued: at once

    Bytes sent(3000);
    // Adding i / 256 keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 1024
    // is 4, so swapped or repeated pieces are noticed.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<BYTE>(i * 13 + i / 256);
    m_pty.Send(sent);
    ASSERT_TRUE(m_pty.WaitHostQueued(3000));
    Bytes got;
    // 1024 + 1024 + 952 makes the 3000 bytes sent, and the last read finds the queue empty. All of
    // them must be queued beforehand, or the piece sizes would depend on timing.
    for (DWORD want : {1024u, 1024u, 952u, 0u}) {
        const DWORD n = port.Read(buf, 0);
        EXPECT_EQ(n, want);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, sent);
}

TEST_F(SerialPortTest, CountedReadDeliversBytesThatArriveWhileWaiting) {
    CWinRs232cSync port(m_bus, m_clock);
    OpenCom5(port);
    const Bytes sent = {0x7E, 0x02, 0x7E, 0x10, 0x20};
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_pty.Send(Bytes(sent.begin(), sent.begin() + 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_pty.Send(Bytes(sent.begin() + 2, sent.end()));
    });
    BYTE buf[16] = {};
    // The five bytes come as two and then three, 20 ms apart, so the read has to keep gathering
    // after its first piece.
    const DWORD n = port.Read(buf, 5);
    peer.join();
    EXPECT_EQ(Bytes(buf, buf + n), sent);
}

TEST_F(SerialPortTest, WriteDeliversTheBlockAndFailsOnClosedOrUnpluggedPorts) {
    CWinRs232cSync port(m_bus, m_clock);
    BYTE block[SERIAL_READ_CHUNK];
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<BYTE>(i ^ 0x5A);
    EXPECT_EQ(port.Write(block, sizeof block), FALSE);  // never opened

    OpenCom5(port);
    EXPECT_EQ(port.Write(block, sizeof block), TRUE);
    EXPECT_EQ(m_pty.Receive(sizeof block), Bytes(block, block + sizeof block));

    m_pty.Hangup();
    // After a hangup the port has not been closed by the host, yet a write must fail and a read
    // must return no bytes.
    EXPECT_EQ(port.Write(block, sizeof block), FALSE);
    BYTE buf[SERIAL_READ_CHUNK];
    EXPECT_EQ(port.Read(buf, 0), 0u);
}

// A write the peer stops taking part-way has failed: the peer holds a cut block.
TEST_F(SerialPortTest, WriteStalledPartWayFails) {
    CWinRs232cSync port(m_bus, m_clock);
    OpenCom5(port);
    // Far more than the line holds while the peer reads nothing.
    const Bytes block(256 * 1024, 0x5A);
    EXPECT_EQ(port.Write(block.data(), static_cast<DWORD>(block.size())), FALSE);
    // The rest of the block never comes, so a short bound ends this read; some bytes but not all
    // prove that the write stopped part-way.
    const std::size_t got = m_pty.Receive(block.size(), 200).size();
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, block.size());
}

// Closing never takes from the peer what the host wrote and the peer has not
// read yet.
TEST_F(SerialPortTest, CloseKeepsWhatThePeerHasNotReadYet) {
    for (std::size_t size : {100u, 1024u, 4000u}) {
        SCOPED_TRACE(size);
        CWinRs232cSync port(m_bus, m_clock);
        OpenCom5(port);
        Bytes block(size);
        for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<BYTE>(i * 7);
        ASSERT_EQ(port.Write(block.data(), static_cast<DWORD>(size)), TRUE);
        ASSERT_EQ(port.Close(), TRUE);
        // Reading only after Close is the point: a close that flushed pending output would leave
        // this short.
        EXPECT_EQ(m_pty.Receive(size), block);
    }
}

// A wait for received characters ends at once when the peer goes away or when
// another thread closes the port, well before its bound.
TEST_F(SerialPortTest, UnplugOrCloseEndsAWaitAtOnce) {
    for (bool unplug : {true, false}) {
        SCOPED_TRACE(unplug ? "unplug" : "close");
        // Each pass needs its own terminal, because a hangup can't be undone; port 6 is simply
        // mapped again.
        PtyPeer pty;
        ASSERT_TRUE(pty.Ok());
        m_bus.MapPort(6, pty.Path());
        CWinRs232cSync port(m_bus, m_clock);
        ASSERT_EQ(port.Init(), TRUE);
        ASSERT_EQ(port.Open("COM6:", 115200, 'N', 8, 0), TRUE);

        const auto start = Clock::now();
        auto waited =
            std::async(std::launch::async, [&] { return port.WaitReceived(kLongBoundMs); });
        // Gives the other thread time to enter its wait, so that the unplug or close interrupts it
        // instead of coming first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (unplug) {
            pty.Hangup();
        } else {
            EXPECT_EQ(port.Close(), TRUE);
        }
        // If this fails, the future's destructor still blocks until the wait returns, which its 30
        // s bound guarantees in the end.
        ASSERT_EQ(waited.wait_for(kPromptly), std::future_status::ready);
        EXPECT_EQ(waited.get(), FALSE);
        EXPECT_LT(Clock::now() - start, kPromptly);
    }
}

TEST_F(SerialPortTest, WaitReceivedHonoursItsBound) {
    CWinRs232cSync port(m_bus, m_clock);
    OpenCom5(port);
    EXPECT_EQ(port.WaitReceived(30), FALSE);
    m_pty.Send(Bytes{0x02});
    // The byte decides the result here, not the time: TRUE comes once it is received, whatever the
    // bound.
    EXPECT_EQ(port.WaitReceived(kLongBoundMs), TRUE);
}

}  // namespace
