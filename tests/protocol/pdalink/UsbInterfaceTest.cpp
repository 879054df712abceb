/*
 * Runs CUsbInterface against pseudo terminals that play the phone, reached through a fake bus that
 * maps interface numbers to tty paths. The tests cover which interface an open picks, what ends a
 * read, when a write is cut short, and how the time bounds are taken from the environment. Reads
 * and writes block, so where the phone has to act meanwhile, a second thread does one side of the
 * work. The bounds are fixed when the interface object is built, so a test sets the variables
 * before that and clears them afterwards.
 */
#include "pdalink/UsbInterface.h"

#include <stdlib.h>
#include <termios.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeBus.h"
#include "support/PtyPeer.h"

namespace {

// Bound for waits that must end early; reaching it is a failure, not a pass.
constexpr int kLongWaitMs = 20000;

class UsbInterfaceTest : public ::testing::Test {
protected:
    // Adds n present interfaces.
    void Present(int n) {
        // The number comes from the size of the list, so interface i is always Peer(i), also if a
        // test adds more later. Present(3) on a new fixture maps 0, 1 and 2.
        for (int i = 0; i < n; ++i) {
            peers.push_back(std::make_unique<PtyPeer>());
            ASSERT_TRUE(peers.back()->Ok());
            bus.MapInterface(static_cast<int>(peers.size()) - 1, peers.back()->Path());
        }
    }
    PtyPeer& Peer(int i) { return *peers[static_cast<std::size_t>(i)]; }

    FakeBus bus;
    FakeClock clock;
    std::vector<std::unique_ptr<PtyPeer>> peers;
};

TEST_F(UsbInterfaceTest, OpenWithNothingPresentFailsAtOnce) {
    CUsbInterface usb(bus, clock);
    EXPECT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), FALSE);
    EXPECT_EQ(usb.IsOpen(), FALSE);
    // No sleep went through the clock, so the open did not wait and retry.
    EXPECT_TRUE(clock.Sleeps().empty());
    char buffer[4];
    EXPECT_EQ(usb.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(usb.Write("x", 1), 0u);
}

// The index is an upper limit, not an exact choice: an open tries 0 up to the index and takes the
// first that is free.
TEST_F(UsbInterfaceTest, OpenTakesTheLowestFreeInterfaceUpToTheIndex) {
    Present(3);
    CUsbInterface holder0(bus, clock), holder1(bus, clock);
    ASSERT_EQ(holder0.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    EXPECT_EQ(holder0.DevicePath(), Peer(0).Path());
    ASSERT_EQ(holder1.Open(GUID_PDA_DOWNLOAD, 1), TRUE);
    EXPECT_EQ(holder1.DevicePath(), Peer(1).Path());

    CUsbInterface usb(bus, clock);
    EXPECT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 1), FALSE) << "0 and 1 are held";
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 2), TRUE);
    EXPECT_EQ(usb.DevicePath(), Peer(2).Path());

    // usb holds 2 here. With 1 free again and 0 still held, the same call now moves it to 1.
    holder1.Close();
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 2), TRUE);
    EXPECT_EQ(usb.DevicePath(), Peer(1).Path());
    EXPECT_EQ(usb.Open("{00000000-0000-0000-0000-000000000000}", 2), FALSE);
}

TEST_F(UsbInterfaceTest, ReadReturnsWhatIsQueuedUpToTheMaximum) {
    Present(1);
    ASSERT_TRUE(Peer(0).Send("HELO"));  // queued before the open: kept
    CUsbInterface usb(bus, clock);
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    unsigned char buffer[16] = {};
    ASSERT_EQ(usb.Read(buffer, 16), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "HELO");

    // Twelve bytes are queued: the first read takes 5 and leaves the other 7 for the next call.
    ASSERT_TRUE(Peer(0).Send("0123456789AB"));
    EXPECT_EQ(usb.Read(buffer, 5), 5u);
    EXPECT_EQ(usb.ReadData(buffer, 16, FALSE), 7u);

    // A read waits for bytes that come later.
    auto later = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Peer(0).Send("xyz");
    });
    EXPECT_EQ(usb.Read(buffer, 16), 3u);
    EXPECT_TRUE(later.get());
}

// A read of an open interface with nothing queued runs in another thread; once it
// waits, `stop` runs here. Returns what the read returned.
DWORD ReadEndedBy(CUsbInterface& usb, const std::function<void()>& stop) {
    unsigned char buffer[12];
    auto read = std::async(std::launch::async, [&] { return usb.Read(buffer, 12); });
    // Gives the other thread time to enter the read; stopping earlier would test a read that
    // starts after the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop();
    // Waits for the thread to finish, so the buffer it writes to is still alive.
    return read.get();
}

TEST_F(UsbInterfaceTest, UnplugEndsAReadWithZero) {
    Present(1);
    CUsbInterface usb(bus, clock);
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    EXPECT_EQ(ReadEndedBy(usb, [&] { Peer(0).Hangup(); }), 0u);
    // The hangup lasts: later reads return zero too.
    unsigned char buffer[12];
    EXPECT_EQ(usb.Read(buffer, 12), 0u);
    EXPECT_EQ(usb.ReadData(buffer, 12, FALSE), 0u);
}

TEST_F(UsbInterfaceTest, CloseFromAnotherThreadEndsARead) {
    Present(1);
    CUsbInterface usb(bus, clock);
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    EXPECT_EQ(ReadEndedBy(usb, [&] { usb.Close(); }), 0u);
    EXPECT_EQ(usb.IsOpen(), FALSE);
}

TEST_F(UsbInterfaceTest, SilentPhoneEndsAReadAtTheBound) {
    ::setenv("ORVANE_READ_LIMIT_MS", "30", 1);
    Present(1);
    // The limit is read during construction, so the variable must be set before this line and may
    // be cleared right after it.
    CUsbInterface usb(bus, clock);
    ::unsetenv("ORVANE_READ_LIMIT_MS");
    EXPECT_EQ(usb.ReadLimitMs(), 30u);
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    unsigned char buffer[12];
    EXPECT_EQ(usb.Read(buffer, 12), 0u);
    EXPECT_EQ(usb.ReadData(buffer, 12, FALSE), 0u);
}

TEST(UsbReadLimit, EnvironmentValue) {
    const struct {
        const char* name;
        std::uint32_t (*bound)();
        std::uint32_t fallback;
    } variables[] = {{"ORVANE_READ_LIMIT_MS", UsbReadLimitMs, 60000},
                     {"ORVANE_FLASH_WAIT_MS", UsbFlashWaitMs, 600000}};
    // Zero is a valid bound and is kept. Empty, negative, partly numeric and too large values give
    // the default; 99999999999 does not fit in 32 bits, whose maximum is 4294967295.
    const struct {
        const char* value;
        std::optional<std::uint32_t> ms;  // none: the default
    } cases[] = {{"250", 250}, {"0", 0}, {"", {}}, {"-5", {}}, {"12abc", {}}, {"99999999999", {}}};
    for (const auto& v : variables) {
        for (const auto& c : cases) {
            ::setenv(v.name, c.value, 1);
            EXPECT_EQ(v.bound(), c.ms.value_or(v.fallback)) << v.name << "=" << c.value;
        }
        ::unsetenv(v.name);
        // An unset variable gives the same default as an unusable value.
        EXPECT_EQ(v.bound(), v.fallback) << v.name;
    }
}

// Where the boot loader may be writing flash, a read waits up to the flash-wait
// bound: bytes that come after the read bound are still taken.
TEST_F(UsbInterfaceTest, FlashWaitOutlastsTheReadBound) {
    ::setenv("ORVANE_READ_LIMIT_MS", "30", 1);
    ::setenv("ORVANE_FLASH_WAIT_MS", "20000", 1);
    Present(1);
    CUsbInterface usb(bus, clock);
    ::unsetenv("ORVANE_READ_LIMIT_MS");
    ::unsetenv("ORVANE_FLASH_WAIT_MS");
    EXPECT_EQ(usb.FlashWaitMs(), 20000u);
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    unsigned char buffer[12];
    // The ordinary read gives up after 30 ms, which shows that the short bound is in force before
    // the longer wait is tried.
    EXPECT_EQ(usb.Read(buffer, 12), 0u);
    auto late = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // ten read bounds
        return Peer(0).Send("written");
    });
    EXPECT_EQ(usb.ReadFlashWait(buffer, 12), 7u);
    EXPECT_TRUE(late.get());
}

// A phone that takes nothing for the stall bound (the read bound) cuts a write
// short; the write does not wait on.
TEST_F(UsbInterfaceTest, StalledWriteIsCutShortAtTheBound) {
    ::setenv("ORVANE_READ_LIMIT_MS", "100", 1);
    Present(1);
    CUsbInterface usb(bus, clock);
    ::unsetenv("ORVANE_READ_LIMIT_MS");
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    // Suspends output on the terminal side the interface writes to, so written bytes cannot drain
    // to the peer.
    ASSERT_EQ(::tcflow(Peer(0).SlaveFd(), TCOOFF), 0);  // the pipe takes nothing
    std::vector<unsigned char> packet(1012, 0x33);
    EXPECT_LT(usb.Write(packet.data(), static_cast<DWORD>(packet.size())), packet.size());
    // Once output runs again, nothing may arrive: bytes left over from the cut write would
    // otherwise reach the phone late.
    ASSERT_EQ(::tcflow(Peer(0).SlaveFd(), TCOON), 0);
    EXPECT_TRUE(Peer(0).Quiet(50));
}

TEST_F(UsbInterfaceTest, WriteReturnsTheCountWritten) {
    Present(1);
    CUsbInterface usb(bus, clock);
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    std::vector<unsigned char> block(1024);
    // The values wrap after 255, so the block holds every byte value four times. A terminal that
    // still translated characters, such as line feeds, would change the data.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(usb.Write(block.data(), 1024), 1024u);
    EXPECT_EQ(Peer(0).Receive(1024), block);

    // Larger than the link's buffer: completes while the phone drains it.
    std::vector<unsigned char> big(200 * 1024, 0x5A);
    // The phone must read at the same time: 204800 bytes do not fit in the link's buffer, and with
    // no reader the write would stall until its bound.
    auto received = std::async(std::launch::async, [&] { return Peer(0).Receive(big.size()); });
    EXPECT_EQ(usb.Write(big.data(), static_cast<DWORD>(big.size())), big.size());
    EXPECT_EQ(received.get(), big);
}

TEST_F(UsbInterfaceTest, ReopenReleasesTheInterfaceHeldBefore) {
    Present(2);
    CUsbInterface usb(bus, clock);
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    CUsbInterface other(bus, clock);
    ASSERT_EQ(other.Open(GUID_PDA_DOWNLOAD, 1), TRUE);
    EXPECT_EQ(other.DevicePath(), Peer(1).Path());
    other.Close();
    // Index 0 leaves only the interface that usb itself holds, so this succeeds only if the old
    // hold is released before the new open.
    ASSERT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE) << "re-open of its own interface";
    EXPECT_EQ(usb.DevicePath(), Peer(0).Path());
}

}  // namespace
