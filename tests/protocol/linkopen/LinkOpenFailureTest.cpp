/*
 * Checks the text an interface or serial port gives after an open that failed. A tty that is
 * already held must be reported with its path and the holding process, a node or port that does
 * not exist leaves the text empty, and a node that is no tty gives a "cannot open" message. Where
 * the open later succeeds on the same object, the text must be empty again.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "pdalink/UsbInterface.h"
#include "phonelink/WinRs232c.h"
#include "platform/Tty.h"
#include "support/FakeBus.h"
#include "support/Files.h"
#include "support/PtyPeer.h"
#include "support/TempDir.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A phone tty another opener holds: this process, through a Tty of its own.
class HeldTty : public testing::Test {
protected:
    // The holder opens first, so the opens under test find the tty taken. Interface 0 and port 1
    // lead to the same tty, so one holder blocks both.
    void SetUp() override {
        ASSERT_TRUE(m_peer.Ok());
        ASSERT_EQ(m_holder.Open(m_peer.Path()), TtyOpenResult::Ok);
        m_bus.MapInterface(0, m_peer.Path());
        m_bus.MapPort(1, m_peer.Path());
    }
    // Stops at the opening bracket, so the tests do not pin what follows the process number.
    std::string Busy() const {
        return m_peer.Path() + " is busy: process " + std::to_string(::getpid()) + " (";
    }

    PtyPeer m_peer;
    Tty m_holder;
    FakeBus m_bus;
    FakeClock m_clock;
};

TEST_F(HeldTty, TheDownloadInterfaceNamesItsHolder) {
    CUsbInterface usb(m_bus, m_clock);
    EXPECT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), FALSE);
    EXPECT_TRUE(Contains(usb.OpenFailure(), Busy())) << usb.OpenFailure();

    // The same object opens again, which shows that the old failure text is dropped.
    m_holder.Close();
    EXPECT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), TRUE);
    EXPECT_EQ(usb.OpenFailure(), "") << "an open that worked leaves nothing to explain";
}

TEST_F(HeldTty, TheModemPortNamesItsHolder) {
    CWinRs232cSync serial(m_bus, m_clock);
    ASSERT_TRUE(serial.Init());
    EXPECT_EQ(serial.Open("COM1:", 115200, 'N', 8, 0), FALSE);
    EXPECT_TRUE(Contains(serial.OpenFailure(), Busy())) << serial.OpenFailure();

    m_holder.Close();
    EXPECT_EQ(serial.Open("COM1:", 115200, 'N', 8, 0), TRUE);
    EXPECT_EQ(serial.OpenFailure(), "");
}

TEST(LinkOpenFailure, ANodeThatIsNotThereNeedsNoExplanation) {
    TempDir dir;
    FakeBus bus;
    FakeClock clock;
    // The directory is empty, so both mapped paths name nothing.
    bus.MapInterface(0, dir / "ttyACM0");
    bus.MapPort(1, dir / "ttyACM1");
    CUsbInterface usb(bus, clock);
    EXPECT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), FALSE);
    EXPECT_EQ(usb.OpenFailure(), "");
    CWinRs232cSync serial(bus, clock);
    serial.Init();
    EXPECT_EQ(serial.Open("COM1:", 115200, 'N', 8, 0), FALSE);
    EXPECT_EQ(serial.OpenFailure(), "");
    EXPECT_EQ(serial.Open("COM2:", 115200, 'N', 8, 0), FALSE) << "no such port";
    EXPECT_EQ(serial.OpenFailure(), "");
}

TEST(LinkOpenFailure, ANodeThatIsNoTtySaysWhatFailed) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(dir / "ttyACM0", {}));
    FakeBus bus;
    FakeClock clock;
    bus.MapInterface(0, dir / "ttyACM0");
    CUsbInterface usb(bus, clock);
    EXPECT_EQ(usb.Open(GUID_PDA_DOWNLOAD, 0), FALSE);
    // rfind from position 0 can only match at the start, so this tests a prefix and leaves the
    // reason after the colon open.
    EXPECT_EQ(usb.OpenFailure().rfind("cannot open " + dir / "ttyACM0" + ": ", 0), 0u)
        << usb.OpenFailure();
}

}  // namespace
