/*
 * Checks Tty against a pseudo-terminal whose far end the test plays itself: the peer sends,
 * drains, stays silent or hangs up while Tty works on the slave node. Waits with the long bound
 * are meant to be ended by data, a hang-up or a Close() from another thread, and the result tells
 * these from a wait that merely ran out. Blocking calls run in std::async, so that the test's own
 * thread is free to end them.
 */
#include "platform/Tty.h"

#include <termios.h>

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/PtyPeer.h"

namespace {

// Bounds for waits that must end early; reaching one is a failure, not a pass.
constexpr int kLongWaitMs = 20000;

class TtyTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a working peer.
    void SetUp() override { ASSERT_TRUE(peer.Ok()); }
    PtyPeer peer;
};

TEST_F(TtyTest, ReadReturnsWhatIsQueuedUpToTheMaximum) {
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    char buffer[16] = {};
    // An empty queue gives 0, while a lost link gives -1 (see the hang-up test); callers can tell
    // the two apart.
    EXPECT_EQ(tty.Read(buffer, sizeof buffer), 0) << "nothing queued yet";
    EXPECT_EQ(tty.WaitReadable(0), TtyWait::Timeout);

    ASSERT_TRUE(peer.Send("ABCD"));
    ASSERT_EQ(tty.WaitReadable(kLongWaitMs), TtyWait::Ready);
    EXPECT_EQ(tty.Queued(), 4);
    ASSERT_EQ(tty.Read(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ABCD");

    ASSERT_TRUE(peer.Send("0123456789"));
    ASSERT_EQ(tty.WaitReadable(kLongWaitMs), TtyWait::Ready);
    ASSERT_EQ(tty.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "012");
    // Ten bytes were sent and three taken, so seven must still wait for the next read.
    EXPECT_EQ(tty.Queued(), 7);
}

// A device may speak before the host opens its node, so Open() must not flush the input.
TEST_F(TtyTest, InputQueuedBeforeOpenIsKept) {
    ASSERT_TRUE(peer.Send("HELLO"));
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    ASSERT_EQ(tty.WaitReadable(kLongWaitMs), TtyWait::Ready);
    char buffer[8] = {};
    ASSERT_EQ(tty.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "HELLO");
}

TEST_F(TtyTest, HangupIsReportedAsGoneAtOnce) {
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    peer.Hangup();
    EXPECT_EQ(tty.WaitReadable(kLongWaitMs), TtyWait::Gone);
    char buffer[4];
    EXPECT_EQ(tty.Read(buffer, sizeof buffer), -1);
    const char data[4] = {1, 2, 3, 4};
    // A short count is how Write() reports failure; it has no separate error value.
    EXPECT_LT(tty.Write(data, sizeof data, kLongWaitMs), sizeof data);
}

TEST_F(TtyTest, HangupDuringAWaitEndsIt) {
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    auto wait = std::async(std::launch::async, [&] { return tty.WaitReadable(kLongWaitMs); });
    // Gives the other thread time to enter its wait. Should it be late, it meets a link already
    // hung up and the expected result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer.Hangup();
    EXPECT_EQ(wait.get(), TtyWait::Gone);
}

TEST_F(TtyTest, CloseFromAnotherThreadEndsABlockedWait) {
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    std::vector<std::future<TtyWait>> waits;
    // Two waiters, so that a wake-up used up by one of them cannot leave the other blocked.
    for (int i = 0; i < 2; ++i) {
        waits.push_back(
            std::async(std::launch::async, [&] { return tty.WaitReadable(kLongWaitMs); }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tty.Close();
    for (auto& w : waits) EXPECT_EQ(w.get(), TtyWait::Gone);
    EXPECT_FALSE(tty.IsOpen());
    EXPECT_EQ(tty.WaitReadable(kLongWaitMs), TtyWait::Gone);
    // The node is free again.
    Tty again;
    EXPECT_EQ(again.Open(peer.Path()), TtyOpenResult::Ok);
}

// The terminal's own exclusive mode (TIOCEXCL) does not stop a privileged process, so the refusal
// has to hold without relying on it alone.
TEST_F(TtyTest, SecondExclusiveOpenIsBusyEvenForRoot) {
    Tty first;
    ASSERT_EQ(first.Open(peer.Path()), TtyOpenResult::Ok);
    Tty second;
    EXPECT_EQ(second.Open(peer.Path()), TtyOpenResult::Busy);
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_EQ(second.Open(peer.Path()), TtyOpenResult::Ok);
}

TEST(TtyOpen, NodesThatAreNotAnOpenableTty) {
    Tty tty;
    EXPECT_EQ(tty.Open("/dev/pts/does-not-exist"), TtyOpenResult::Missing);
    EXPECT_FALSE(tty.IsOpen());
    // This node exists and can be opened, so the answer is Failed rather than Missing.
    EXPECT_EQ(tty.Open("/dev/null"), TtyOpenResult::Failed) << "not a tty";
    EXPECT_FALSE(tty.IsOpen());
}

TEST_F(TtyTest, LargeWriteArrivesWholeWhileThePeerDrains) {
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    std::vector<unsigned char> block(256 * 1024);
    // The factor 7 is odd, so the bytes run through all 256 values before they repeat; byte 37,
    // for example, is 259 cut to 3. Lost or shifted pieces show up in the comparison.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
    auto received = std::async(std::launch::async, [&] { return peer.Receive(block.size()); });
    EXPECT_EQ(tty.Write(block.data(), block.size(), kLongWaitMs), block.size());
    EXPECT_EQ(received.get(), block);
}

TEST_F(TtyTest, WriteToAPeerThatNeverReadsStopsAtTheStallBound) {
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    std::vector<unsigned char> block(4 * 1024 * 1024);
    const std::size_t written = tty.Write(block.data(), block.size(), 50);
    // The first bytes fit into the kernel's buffer; after that nobody makes room, and 50 ms
    // without progress ends the write with a partial count.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, block.size());
}

TEST_F(TtyTest, CloseFromAnotherThreadEndsAWriteWaitingForRoom) {
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    std::vector<unsigned char> block(4 * 1024 * 1024);
    // Here the stall bound is long, so it is the Close() below that should end the write.
    auto write = std::async(std::launch::async,
                            [&] { return tty.Write(block.data(), block.size(), kLongWaitMs); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tty.Close();
    EXPECT_LT(write.get(), block.size());
}

TEST_F(TtyTest, LineSettingsAndPurge) {
    Tty tty;
    ASSERT_EQ(tty.Open(peer.Path()), TtyOpenResult::Ok);
    ASSERT_TRUE(tty.SetLine(115200));
    termios tio{};
    ASSERT_EQ(tcgetattr(peer.SlaveFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // With software flow control on, the bytes 0x11 and 0x13 in binary data would be taken as
    // start and stop signs.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_FALSE(tty.SetLine(12345)) << "unknown speed";

    ASSERT_TRUE(peer.Send("stale"));
    // Waits until the bytes have really arrived; otherwise Purge() could find an empty queue and
    // the check would prove nothing.
    ASSERT_EQ(tty.WaitReadable(kLongWaitMs), TtyWait::Ready);
    ASSERT_TRUE(tty.Purge());
    EXPECT_EQ(tty.Queued(), 0);
}

}  // namespace
