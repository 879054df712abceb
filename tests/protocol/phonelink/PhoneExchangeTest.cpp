#include "phonelink/PhoneExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/Types.h"
#include "support/FakeBus.h"
#include "support/PtyPeer.h"

namespace {

using Bytes = std::vector<BYTE>;

// Plays the modem: takes each frame of `frameLen` bytes the host writes and
// answers it with the next scripted reply (the last one repeats; empty = silent).
class ScriptedModem {
public:
    ScriptedModem(PtyPeer& pty, std::size_t frameLen, std::vector<std::vector<Bytes>> script)
        : m_pty(pty), m_frameLen(frameLen), m_script(std::move(script)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedModem() { Stop(); }

    // Frames taken so far (each compared with what was written).
    std::vector<Bytes> Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_frames;
    }

private:
    void Run() {
        while (!m_stop) {
            Bytes frame = m_pty.Receive(m_frameLen, 50);
            if (frame.empty()) continue;
            if (frame.size() < m_frameLen) {
                Bytes rest = m_pty.Receive(m_frameLen - frame.size());
                frame.insert(frame.end(), rest.begin(), rest.end());
            }
            const std::size_t index = std::min(m_frames.size(), m_script.size() - 1);
            m_frames.push_back(frame);
            // A reply may come in pieces, a little apart.
            for (std::size_t k = 0; k < m_script[index].size(); ++k) {
                if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                m_pty.Send(m_script[index][k]);
            }
        }
    }

    PtyPeer& m_pty;
    std::size_t m_frameLen;
    std::vector<std::vector<Bytes>> m_script;
    std::vector<Bytes> m_frames;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Short reply bound for the cases where the modem stays silent.
constexpr DWORD kSilenceMs = 100;
// Far longer than any exchange below may take when it ends as it should.
constexpr DWORD kLongBoundMs = 30000;
constexpr auto kPromptly = std::chrono::seconds(5);

// The stale-byte trace is checked below: turn traces on before anything traces.
const bool kTracesOn = ::setenv("ORVANE_DEBUG", "1", 1) == 0;

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Ok());
        m_bus.MapPort(3, m_pty.Path());
        ASSERT_EQ(m_port.Init(), TRUE);
        ASSERT_EQ(m_port.Open("COM3:", 115200, 'N', 8, 0), TRUE);
        m_frameLen = CMsmPacket::MakeJump(m_frame);
        m_clock.ClearSleeps();
    }

    PtyPeer m_pty;
    FakeBus m_bus;
    FakeClock m_clock;
    CWinRs232cSync m_port{m_bus, m_clock};
    BYTE m_frame[MSM_FRAME_BUF_SIZE];
    int m_frameLen = 0;
};

TEST_F(ExchangeTest, RepliesAreJudgedByTheirCode) {
    const Bytes okTail = {'O', 'K', 0x33, 0x7E};
    struct Case {
        const char* what;
        std::vector<std::vector<Bytes>> script;  // per write: the reply in pieces
        int tries;
        BYTE result;
        std::size_t writes;
    };
    const std::vector<Case> cases = {
        {"framed ACK", {{{0x7E, 0x02, 0x7E, 0x11, 0x22}}}, 10, ACK, 1},
        {"plain ACK", {{{0x02, 0x99}}}, 10, ACK, 1},
        {"alternative start byte", {{{0x7F, 0x02, 0x00}}}, 10, ACK, 1},
        {"OK with anything after it", {{okTail}}, 10, ACK, 1},
        {"framed OK is not an ACK", {{{0x7E, 'O', 'K', 0x7E}}}, 3, 0x4F, 3},
        {"NAK every time", {{{0x7E, 0x03, 0x7E}}}, 4, 0x03, 4},
        {"NAK then ACK", {{{0x7E, 0x03, 0x7E}}, {{0x02}}}, 10, ACK, 2},
        {"a modem NAK_BAD_CRC reads as one", {{{0xA1}}}, 2, NAK_BAD_CRC, 2},
        {"last reply counts, silence keeps it", {{{0x05}}, {}}, 3, 0x05, 3},
        {"flag and code arrive apart", {{{0x7E}, {0x02, 0x7E}}}, 1, ACK, 1},
        {"O and K arrive apart", {{{'O'}, {'K'}}}, 1, ACK, 1},
        {"silent, one try", {{}}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_clock.ClearSleeps();
        ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), c.script);
        BYTE reply[MSM_REPLY_BUF_SIZE];
        EXPECT_EQ(SendFrameWaitAck(m_port, m_frame, m_frameLen, reply, c.tries, 5, kSilenceMs),
                  c.result);
        const std::vector<Bytes> frames = modem.Stop();
        ASSERT_EQ(frames.size(), c.writes);
        for (const Bytes& f : frames) EXPECT_EQ(f, Bytes(m_frame, m_frame + m_frameLen));
        EXPECT_EQ(m_clock.Sleeps(), std::vector<std::uint32_t>(c.writes, 5));
        // Nothing of this case is left for the next one.
        BYTE rest[MSM_REPLY_BUF_SIZE];
        EXPECT_EQ(m_port.Read(rest, 0), 0u);
    }
}

// Bytes queued before a frame is written are never its reply: they are discarded
// and traced before each try, and the frame's own answer decides.
TEST_F(ExchangeTest, BytesQueuedBeforeAFrameAreNeverItsReply) {
    ASSERT_TRUE(kTracesOn);
    m_pty.Send(Bytes{0x7E, ACK, 0x7E});  // a late acknowledgement of an earlier frame
    ASSERT_TRUE(m_pty.WaitHostQueued(3));
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{{0x7E, 0x03, 0x7E}}});
    BYTE reply[MSM_REPLY_BUF_SIZE];
    testing::internal::CaptureStderr();
    EXPECT_EQ(SendFrameWaitAck(m_port, m_frame, m_frameLen, reply, 2, 5, kSilenceMs), 0x03);
    const std::string traces = testing::internal::GetCapturedStderr();
    EXPECT_EQ(modem.Stop().size(), 2u);
    EXPECT_NE(traces.find("Stale bytes before a frame, discarded: 3: 7E 02 7E\n"),
              std::string::npos)
        << traces;
}

// A reply that so far is a lone start byte waits a second for its next byte,
// not the (long) reply bound, and then counts as a try without a code.
TEST_F(ExchangeTest, LoneFirstByteWaitsBoundedForItsSecond) {
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{{0x7E}}});
    BYTE reply[MSM_REPLY_BUF_SIZE];
    auto result = std::async(std::launch::async, [&] {
        return SendFrameWaitAck(m_port, m_frame, m_frameLen, reply, 1, 5, kLongBoundMs);
    });
    ASSERT_EQ(result.wait_for(kPromptly), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(modem.Stop().size(), 1u);
}

TEST_F(ExchangeTest, DefaultReplyWaitIsThePortReadTimeOut) {
    // A silent try ends after the port's read time-out and counts as no reply.
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{}});
    BYTE reply[MSM_REPLY_BUF_SIZE];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendFrameWaitAck(m_port, m_frame, m_frameLen, reply, 1, 5), 0);
    // (A poll may end a hair before its bound.)
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(SERIAL_READ_TIMEOUT_MS * 9 / 10));
    EXPECT_EQ(modem.Stop().size(), 1u);
}

TEST_F(ExchangeTest, ReplyBytesBeyondTheBufferAreNotTaken) {
    // A port on the real clock, so that the 1500-byte reply has all arrived
    // during the 200 ms after the write, before it is taken.
    ASSERT_EQ(m_port.Close(), TRUE);
    CWinRs232cSync port(m_bus, SteadyClock::Instance());
    ASSERT_EQ(port.Init(), TRUE);
    ASSERT_EQ(port.Open("COM3:", 115200, 'N', 8, 0), TRUE);
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{Bytes(1500, 0x02)}});
    // The reply buffer sits between guards that must stay untouched.
    BYTE area[MSM_REPLY_BUF_SIZE + 64];
    std::fill(std::begin(area), std::end(area), 0xEE);
    EXPECT_EQ(SendFrameWaitAck(port, m_frame, m_frameLen, area + 32, 1, 200, kSilenceMs), ACK);
    modem.Stop();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(area[i], 0xEE);
    for (std::size_t i = 32 + MSM_REPLY_BUF_SIZE; i < sizeof area; ++i) EXPECT_EQ(area[i], 0xEE);
    EXPECT_EQ(m_pty.HostQueued(), 1500 - MSM_REPLY_BUF_SIZE);
}

TEST_F(ExchangeTest, SendFrameWritesTimesWithoutLookingAtReplies) {
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{{0x7E, 0x03, 0x7E}}});
    EXPECT_EQ(SendFrame(m_port, m_frame, m_frameLen, 2, 5), 0);
    // Both frames reach the modem (bounded wait inside Stop's last receive).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<Bytes> frames;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_pty.HostQueued() >= 6) break;  // both replies are back
    }
    frames = modem.Stop();
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(m_clock.Sleeps(), (std::vector<std::uint32_t>{5, 5}));
}

TEST_F(ExchangeTest, AWriteThatCannotStartEndsEitherExchangeWithNakBadCrc) {
    for (bool unplug : {false, true}) {
        SCOPED_TRACE(unplug ? "unplugged" : "closed");
        m_clock.ClearSleeps();
        if (unplug) {
            ASSERT_EQ(m_port.Open("COM3:", 115200, 'N', 8, 0), TRUE);
            m_pty.Hangup();
        } else {
            ASSERT_EQ(m_port.Close(), TRUE);
        }
        m_clock.ClearSleeps();
        BYTE reply[MSM_REPLY_BUF_SIZE];
        EXPECT_EQ(SendFrame(m_port, m_frame, m_frameLen, 2, 5), NAK_BAD_CRC);
        EXPECT_EQ(SendFrameWaitAck(m_port, m_frame, m_frameLen, reply, 10, 5), NAK_BAD_CRC);
        EXPECT_TRUE(m_clock.Sleeps().empty());
    }
}

TEST_F(ExchangeTest, ClosingThePortFromAnotherThreadEndsAReplyWait) {
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{}});
    BYTE reply[MSM_REPLY_BUF_SIZE];
    auto result = std::async(std::launch::async, [&] {
        return SendFrameWaitAck(m_port, m_frame, m_frameLen, reply, 1, 5, kLongBoundMs);
    });
    // Close once the frame is on its way and the wait has begun.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_clock.Sleeps().empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(m_port.Close(), TRUE);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    modem.Stop();
}

}  // namespace
