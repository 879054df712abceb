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

MsmWait Tries(int tries, DWORD boundMs, DWORD delayMs = 5) {
    return {tries, delayMs, boundMs, false};
}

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

// Bytes the modem side wrote that the host has not taken, after a short settle.
int LeftQueued(PtyPeer& pty) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pty.HostQueued();
}

TEST_F(ExchangeTest, RepliesAreJudgedByTheirCode) {
    struct Case {
        const char* what;
        std::vector<std::vector<Bytes>> script;  // per write: the reply in pieces
        int tries;
        BYTE result;
        std::size_t writes;
    };
    const std::vector<Case> cases = {
        {"framed ACK", {{{0x7E, 0x02, 0x7E}}}, 10, ACK, 1},
        {"framed ACK with its FCS", {{{0x7E, 0x02, 0x6A, 0xD3, 0x7E}}}, 10, ACK, 1},
        {"plain ACK", {{{0x02}}}, 10, ACK, 1},
        {"plain ACK with the rest of its frame", {{{0x02, 0x6A, 0xD3, 0x7E}}}, 10, ACK, 1},
        {"alternative start byte", {{{0x7F, 0x02, 0x00, 0x7E}}}, 10, ACK, 1},
        {"OK and its line end", {{{'O', 'K', '\r', '\n'}}}, 10, ACK, 1},
        {"framed OK is not an ACK", {{{0x7E, 'O', 'K', 0x7E}}}, 3, 0x4F, 3},
        {"NAK every time", {{{0x7E, 0x03, 0x7E}}}, 4, 0x03, 4},
        {"NAK then ACK", {{{0x7E, 0x03, 0x7E}}, {{0x02}}}, 10, ACK, 2},
        {"a modem NAK_BAD_CRC reads as one", {{{0xA1}}}, 2, NAK_BAD_CRC, 2},
        {"last reply counts, silence keeps it", {{{0x05}}, {}}, 3, 0x05, 3},
        {"flag and code arrive apart", {{{0x7E}, {0x02, 0x7E}}}, 1, ACK, 1},
        {"a frame's end arrives apart", {{{0x7E, 0x02}, {0x6A, 0xD3, 0x7E}}}, 1, ACK, 1},
        {"O and K arrive apart", {{{'O'}, {'K'}}}, 1, ACK, 1},
        {"silent, one try", {{}}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_clock.ClearSleeps();
        CMsmLink link(m_port);
        ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), c.script);
        EXPECT_EQ(link.SendFrameWaitAck(m_frame, m_frameLen, Tries(c.tries, kSilenceMs)),
                  c.result);
        const std::vector<Bytes> frames = modem.Stop();
        ASSERT_EQ(frames.size(), c.writes);
        for (const Bytes& f : frames) EXPECT_EQ(f, Bytes(m_frame, m_frame + m_frameLen));
        EXPECT_EQ(m_clock.Sleeps(), std::vector<std::uint32_t>(c.writes, 5));
        // The rest of a reply is the reply's own, never one of its own.
        EXPECT_TRUE(link.CheckInStep());
        EXPECT_EQ(LeftQueued(m_pty), 0);
    }
}

// Replies pair with frames by order: a reply owed to an earlier frame (a wake-up
// jump) is that frame's, whatever it says, and only the next one answers the
// frame just written.
TEST_F(ExchangeTest, RepliesOwedToEarlierFramesAreTakenInOrder) {
    struct Case {
        const char* what;
        Bytes wakeReplies;  // what the modem answers to the two frames sent first
        Bytes ownReply;
        BYTE result;
    };
    const Bytes ack = {0x7E, ACK, 0x7E};
    const Bytes nak = {0x7E, 0x03, 0x7E};
    const Case cases[] = {
        {"refused wake-ups, acknowledged frame", {0x7E, 0x03, 0x7E, 0x7E, 0x03, 0x7E}, ack, ACK},
        {"acknowledged wake-ups, refused frame", {0x7E, ACK, 0x7E, 0x7E, ACK, 0x7E}, nak, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMsmLink link(m_port);
        EXPECT_EQ(link.SendFrame(m_frame, m_frameLen, 2, 5, kLongBoundMs), 0);
        EXPECT_EQ(link.Owed(), 2u);
        std::thread modem([&] {
            const std::size_t len = static_cast<std::size_t>(m_frameLen);
            EXPECT_EQ(m_pty.Receive(len * 2).size(), len * 2);
            m_pty.Send(c.wakeReplies);
            EXPECT_EQ(m_pty.Receive(len).size(), len);
            m_pty.Send(c.ownReply);
        });
        auto result = std::async(std::launch::async, [&] {
            return link.SendFrameWaitAck(m_frame, m_frameLen, Tries(1, kLongBoundMs));
        });
        modem.join();
        ASSERT_EQ(result.wait_for(kPromptly), std::future_status::ready);
        EXPECT_EQ(result.get(), c.result);
        EXPECT_EQ(link.Owed(), 0u);
        EXPECT_TRUE(link.CheckInStep());
    }
}

// An acknowledged frame is written only once nothing is owed: the link waits
// for the replies owed to earlier frames (or their bound) first.
TEST_F(ExchangeTest, AFrameWaitsUntilNothingIsOwed) {
    CMsmLink link(m_port);
    ASSERT_EQ(link.SendFrame(m_frame, m_frameLen, 2, 5, kLongBoundMs), 0);
    ASSERT_EQ(m_pty.Receive(static_cast<std::size_t>(m_frameLen) * 2).size(),
              static_cast<std::size_t>(m_frameLen) * 2);
    auto result = std::async(std::launch::async, [&] {
        return link.SendFrameWaitAck(m_frame, m_frameLen, Tries(1, kLongBoundMs));
    });
    // Nothing is written while the two replies are owed.
    EXPECT_TRUE(m_pty.Receive(1, 200).empty());
    m_pty.Send(Bytes{0x7E, ACK, 0x7E});
    EXPECT_TRUE(m_pty.Receive(1, 200).empty());
    m_pty.Send(Bytes{0x7E, ACK, 0x7E});
    EXPECT_EQ(m_pty.Receive(static_cast<std::size_t>(m_frameLen)),
              Bytes(m_frame, m_frame + m_frameLen));
    m_pty.Send(Bytes{0x7E, 0x03, 0x7E});
    ASSERT_EQ(result.wait_for(kPromptly), std::future_status::ready);
    EXPECT_EQ(result.get(), 0x03);

    // Owed replies that never come hold the next frame for their bound only.
    EXPECT_EQ(link.SendFrame(m_frame, m_frameLen, 1, 5, kSilenceMs), 0);
    EXPECT_EQ(m_pty.Receive(static_cast<std::size_t>(m_frameLen)).size(),
              static_cast<std::size_t>(m_frameLen));
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{{0x02}}});
    EXPECT_EQ(link.SendFrameWaitAck(m_frame, m_frameLen, Tries(1, kLongBoundMs)), ACK);
    EXPECT_EQ(modem.Stop().size(), 1u);
}

// A reply that no frame is owed means replies and frames no longer pair: the
// link says so, and refuses every later exchange without writing.
TEST_F(ExchangeTest, AReplyNoFrameIsOwedPutsTheLinkOutOfStep) {
    for (bool beforeAFrame : {false, true}) {
        SCOPED_TRACE(beforeAFrame ? "queued before a frame" : "while quiet");
        CMsmLink link(m_port);
        m_pty.Send(Bytes{0x7E, ACK, 0x7E});
        ASSERT_TRUE(m_pty.WaitHostQueued(3));
        if (beforeAFrame) {
            EXPECT_EQ(link.SendFrameWaitAck(m_frame, m_frameLen, Tries(3, kSilenceMs)),
                      NAK_BAD_CRC);
            EXPECT_EQ(link.Last(), CMsmLink::Outcome::OutOfStep);
        } else {
            EXPECT_FALSE(link.CheckInStep());
        }
        EXPECT_TRUE(link.OutOfStep());
        EXPECT_EQ(link.SendFrameWaitAck(m_frame, m_frameLen, Tries(3, kSilenceMs)), NAK_BAD_CRC);
        EXPECT_EQ(link.SendFrame(m_frame, m_frameLen, 1, 5, kSilenceMs), NAK_BAD_CRC);
        EXPECT_TRUE(m_pty.Receive(1, 50).empty()) << "nothing is written out of step";
    }
}

// An exchange bounded as a whole (an erase, the EFS clear): a frame whose reply
// may still come is never written again, so a silent modem gets the frame once
// and the exchange ends at its bound; only a refusal is tried again, at once.
// A silent latest try ends it as no reply, whatever came before.
TEST_F(ExchangeTest, AWholeBoundEndsTheExchangeWithinIt) {
    constexpr DWORD kWholeMs = 1500;
    {
        ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{}});
        CMsmLink link(m_port);
        const std::uint64_t start = m_clock.NowMs();
        EXPECT_EQ(link.SendFrameWaitAck(m_frame, m_frameLen, {10, 5, kWholeMs, true}), 0);
        EXPECT_GE(m_clock.NowMs() - start, kWholeMs);
        EXPECT_LT(m_clock.NowMs() - start, kWholeMs * 2);
        EXPECT_EQ(link.Last(), CMsmLink::Outcome::NoReply);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(modem.Stop().size(), 1u);
    }
    {
        ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{{0x03}}});
        CMsmLink link(m_port);
        EXPECT_EQ(link.SendFrameWaitAck(m_frame, m_frameLen, {10, 5, kLongBoundMs, true}), 0x03);
        EXPECT_EQ(link.Last(), CMsmLink::Outcome::Refused);
        EXPECT_EQ(modem.Stop().size(), 10u);
    }
    {
        // Refused, then silent to the end of the bound: no reply, as the silent
        // try's reply may still come; the refusal's code is still returned.
        ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{{0x03}}, {}});
        CMsmLink link(m_port);
        EXPECT_EQ(link.SendFrameWaitAck(m_frame, m_frameLen, {10, 5, kWholeMs, true}), 0x03);
        EXPECT_EQ(link.Last(), CMsmLink::Outcome::NoReply);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(modem.Stop().size(), 2u);
    }
}

// A reply that so far is a lone start byte waits a second for its next byte,
// not the (long) reply bound, and then counts as a reply without a code.
TEST_F(ExchangeTest, LoneFirstByteWaitsBoundedForItsSecond) {
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{{0x7E}}});
    CMsmLink link(m_port);
    auto result = std::async(std::launch::async, [&] {
        return link.SendFrameWaitAck(m_frame, m_frameLen, Tries(1, kLongBoundMs));
    });
    ASSERT_EQ(result.wait_for(kPromptly), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(modem.Stop().size(), 1u);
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
        CMsmLink link(m_port);
        EXPECT_EQ(link.SendFrame(m_frame, m_frameLen, 2, 5, kSilenceMs), NAK_BAD_CRC);
        EXPECT_EQ(link.SendFrameWaitAck(m_frame, m_frameLen, Tries(10, kSilenceMs)), NAK_BAD_CRC);
        EXPECT_TRUE(m_clock.Sleeps().empty());
    }
}

TEST_F(ExchangeTest, ClosingThePortFromAnotherThreadEndsAReplyWait) {
    ScriptedModem modem(m_pty, static_cast<std::size_t>(m_frameLen), {{}});
    CMsmLink link(m_port);
    auto result = std::async(std::launch::async, [&] {
        return link.SendFrameWaitAck(m_frame, m_frameLen, Tries(1, kLongBoundMs));
    });
    // Close once the frame is on its way and the wait has begun.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_clock.Sleeps().empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(m_port.Close(), TRUE);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    result.get();
    EXPECT_EQ(link.Last(), CMsmLink::Outcome::Gone);
    modem.Stop();
}

}  // namespace
