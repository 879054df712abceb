// Closing a COM port whose phone has stopped taking output: what the port
// still holds is discarded first, or the close waits for it to drain (on a
// USB-serial port up to 30 s). A pseudo-terminal never reports held output, so
// the port here is a testbed tty whose ioctl handler reports some; the
// discard requests are counted on their way to the C library (which issues
// them itself, out of the testbed's sight).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <string>

#include "phonelink/WinRs232c.h"
#include "platform/Clock.h"
#include "support/FakeBus.h"
#include "support/Testbed.h"
#include "support/TtyIoctlHandler.h"

namespace {
std::atomic<int> g_outputDiscards{0};
}  // namespace

// Stands in for the C library's tcflush in this program, counts the requests
// that discard output, and passes every request on.
extern "C" int tcflush(int fd, int queue) noexcept {
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "tcflush"));
    if (queue == TCOFLUSH || queue == TCIOFLUSH) ++g_outputDiscards;
    return real(fd, queue);
}

namespace {

class PortClose : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testbed.Error(), "");
        std::string error;
        ASSERT_GE(testbed.Add(port, error), 0) << error;
        bus.MapPort(1, port.DevNode());
    }
    void TearDown() override { SetReportedOutputQueue(-1); }

    // The discards the close of the port asked for, with `held` bytes
    // reported unsent after a frame the phone did not take.
    int DiscardsOnClose(int held) {
        CWinRs232cSync serial(bus, clock);
        EXPECT_EQ(serial.Init(), TRUE);
        EXPECT_EQ(serial.Open("COM1:", 115200, 'N', 8, 0), TRUE);
        const BYTE frame[] = {0x7E, 0x0D, 0x7E};
        EXPECT_EQ(serial.Write(frame, sizeof frame), TRUE);
        SetReportedOutputQueue(held);
        const int before = g_outputDiscards.load();
        EXPECT_EQ(serial.Close(), TRUE);
        SetReportedOutputQueue(-1);
        return g_outputDiscards.load() - before;
    }

    Testbed testbed;
    UsbTty port = testbed.NewTty("1-1.2", "04e8", "5678");
    FakeBus bus;
    FakeClock clock;
};

TEST_F(PortClose, DiscardsOutputThePortStillHolds) { EXPECT_EQ(DiscardsOnClose(700), 1); }

// Nothing held, nothing discarded: on a pseudo-terminal a discard would take
// from the peer what it has not read yet.
TEST_F(PortClose, DiscardsNothingWhenNothingIsHeld) { EXPECT_EQ(DiscardsOnClose(0), 0); }

}  // namespace
