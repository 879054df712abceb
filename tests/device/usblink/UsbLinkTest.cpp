// CUsbInterface over the libusb link: libusb itself, unchanged, against a
// usbfs device emulated in a device testbed, found by the udev bus as a
// model's download interface reached through usbfs. The test plays the device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "devices/UdevBus.h"
#include "pdalink/UsbInterface.h"
#include "platform/Clock.h"
#include "support/Testbed.h"
#include "support/UsbfsDevice.h"
#include "support/WaitFor.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Bound of every read unless a test sets its own: far above any wait here, so
// that a read that does not end when it should fails the test by its time-out.
constexpr char kNoBound[] = "600000";

Bytes Counting(std::size_t length, unsigned seed = 0) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed);
    return bytes;
}

class UsbLink : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testbed.Error(), "");
        ::setenv("ORVANE_READ_LIMIT_MS", kNoBound, 1);
    }
    void TearDown() override {
        if (link) link->Close();
        if (device != nullptr) testbed.RemoveUsbfs(usb);
        ::unsetenv("ORVANE_READ_LIMIT_MS");
    }

    // The device in place, a model reached through usbfs with `settings`, and
    // the link opened on the bus's interface 0.
    void Open(const UsbLinkSettings& settings = {}) {
        Add();
        ASSERT_TRUE(OpenLink(settings)) << link->OpenFailure();
        EXPECT_EQ(link->DevicePath(), usb.DevNode());
    }
    void Add() {
        std::string error;
        device = testbed.AddUsbfs(usb, error);
        ASSERT_NE(device, nullptr) << error;
    }
    bool OpenLink(const UsbLinkSettings& settings) {
        PhoneModel model;
        model.section = "usb-phone";
        model.vendor = 0x04e8;
        model.download = 0x2000;
        model.modem = 0x2001;
        model.downloadLink = DownloadLinkKind::Usb;
        model.usb = settings;
        bus = std::make_unique<UdevBus>(std::vector<PhoneModel>{model});
        link = std::make_unique<CUsbInterface>(*bus, SteadyClock::Instance());
        return link->Open(GUID_PDA_DOWNLOAD, 0) == TRUE;
    }
    // What the device received, waiting for `length` bytes.
    Bytes Received(std::size_t length) {
        Bytes got(length);
        std::size_t at = 0;
        while (at < length) {
            const std::size_t n = device->Receive(got.data() + at, length - at, TEST_WAIT_MS);
            if (n == 0) break;
            at += n;
        }
        got.resize(at);
        return got;
    }
    // A read in another thread, started once the device sees it waiting.
    std::future<Bytes> PendingRead(DWORD max) {
        auto read = std::async(std::launch::async, [this, max] {
            Bytes got(max);
            got.resize(link->Read(got.data(), max));
            return got;
        });
        EXPECT_TRUE(WaitFor([&] { return device->InUrbsWaiting() > 0; }));
        return read;
    }

    Testbed testbed;
    BulkUsbDevice usb = testbed.NewBulkUsbDevice("1-1.3", "04e8", "2000");
    UsbfsDevice* device = nullptr;
    std::unique_ptr<UdevBus> bus;
    std::unique_ptr<CUsbInterface> link;
};

// A write sends the whole block; a zero-length packet follows one that fills
// its last packet only when the model says zlp.
TEST_F(UsbLink, WriteSendsTheWholeBlockAndAZeroLengthPacketOnlyWhereAsked) {
    struct Case {
        bool zlp;
        std::size_t length;
        unsigned zeroPackets;
    } cases[] = {{false, 12, 0},  {false, 512, 0}, {false, 1024, 0}, {true, 12, 0},
                 {true, 1000, 0}, {true, 512, 1},  {true, 1024, 1},  {true, 1036, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.zlp ? " zlp=yes" : " zlp=no"));
        if (device == nullptr) Add();
        ASSERT_TRUE(OpenLink({0, false, c.zlp})) << link->OpenFailure();
        const unsigned before = device->ZeroPacketsFromHost();
        const Bytes block = Counting(c.length, static_cast<unsigned>(c.length));
        EXPECT_EQ(link->Write(block.data(), static_cast<DWORD>(block.size())), c.length);
        EXPECT_EQ(Received(c.length), block);
        EXPECT_EQ(device->ZeroPacketsFromHost() - before, c.zeroPackets);
        link->Close();
    }
}

// A read returns what arrived, at most what it asks for; the rest of a
// transfer stays for the next reads, and a transfer ends on a short packet.
TEST_F(UsbLink, ReadsAskedSmallerThanWhatArrivedTakeItInOrder) {
    Open();
    const Bytes status = Counting(30, 1);
    device->Send(status.data(), status.size());
    Bytes got;
    for (const DWORD ask : {12u, 12u, 16u}) {
        Bytes part(ask);
        const DWORD n = link->Read(part.data(), ask);
        EXPECT_LE(n, ask);
        got.insert(got.end(), part.begin(), part.begin() + n);
    }
    EXPECT_EQ(got, status);

    // Two transfers queued: a read takes from the first only.
    const Bytes first = Counting(12, 2), second = Counting(16, 3);
    device->Send(first.data(), first.size());
    device->Send(second.data(), second.size());
    Bytes part(16);
    ASSERT_EQ(link->Read(part.data(), 16), 12u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), part.begin()));
    ASSERT_EQ(link->Read(part.data(), 16), 16u);
    EXPECT_EQ(part, second);

    // A transfer of whole packets (then a zero-length packet), read 100 at a time.
    const Bytes large = Counting(1024, 4);
    device->Send(large.data(), large.size());
    got.clear();
    while (got.size() < large.size()) {
        Bytes piece(100);
        const DWORD n = link->Read(piece.data(), 100);
        ASSERT_GT(n, 0u);
        got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
    EXPECT_EQ(got, large);
    const Bytes after = Counting(4, 5);
    device->Send(after.data(), after.size());
    part.assign(16, 0);
    ASSERT_EQ(link->Read(part.data(), 16), 4u) << "the zero-length packet gives no read of 0";
    EXPECT_TRUE(std::equal(after.begin(), after.end(), part.begin()));
}

// A read that waits returns as soon as the device sends.
TEST_F(UsbLink, AWaitingReadReturnsWhenTheDeviceSends) {
    Open();
    auto read = PendingRead(16);
    const Bytes status = Counting(12, 6);
    device->Send(status.data(), status.size());
    EXPECT_EQ(read.get(), status);
}

// After the read bound a read gives 0; what the device sends later is not lost.
TEST_F(UsbLink, TheReadBoundGivesZeroAndLosesNothingAfter) {
    ::setenv("ORVANE_READ_LIMIT_MS", "200", 1);
    Open();
    Bytes part(16);
    EXPECT_EQ(link->Read(part.data(), 16), 0u);
    const Bytes late = Counting(12, 7);
    device->Send(late.data(), late.size());
    ASSERT_EQ(link->Read(part.data(), 16), 12u);
    EXPECT_TRUE(std::equal(late.begin(), late.end(), part.begin()));
}

// The phone unplugged while a read waits: the read ends at once with 0, and
// so does every later read and write.
TEST_F(UsbLink, UnplugEndsAWaitingReadAtOnce) {
    Open();
    auto read = PendingRead(16);
    testbed.RemoveUsbfs(usb);
    device = nullptr;
    EXPECT_EQ(read.get(), Bytes{});
    Bytes part(16);
    EXPECT_EQ(link->Read(part.data(), 16), 0u);
    EXPECT_EQ(link->Write(part.data(), 16), 0u);
}

// Close from another thread ends a waiting read at once; the link can be opened again.
TEST_F(UsbLink, CloseFromAnotherThreadEndsAWaitingRead) {
    Open();
    auto read = PendingRead(16);
    link->Close();
    EXPECT_EQ(read.get(), Bytes{});
    EXPECT_FALSE(link->IsOpen());

    ASSERT_TRUE(link->Open(GUID_PDA_DOWNLOAD, 0)) << link->OpenFailure();
    const Bytes status = Counting(12, 8);
    device->Send(status.data(), status.size());
    Bytes part(16);
    ASSERT_EQ(link->Read(part.data(), 16), 12u);
    EXPECT_TRUE(std::equal(status.begin(), status.end(), part.begin()));
}

// A halted endpoint fails the transfer on it (a read or write of 0); the link
// clears the halt, and the next transfer goes through.
TEST_F(UsbLink, AStalledEndpointFailsOneTransferAndIsCleared) {
    Open();
    auto read = PendingRead(16);
    device->Stall(usb.epIn);
    EXPECT_EQ(read.get(), Bytes{});
    EXPECT_TRUE(device->HaltCleared(usb.epIn));
    const Bytes status = Counting(12, 9);
    device->Send(status.data(), status.size());
    Bytes part(16);
    ASSERT_EQ(link->Read(part.data(), 16), 12u);
    EXPECT_TRUE(std::equal(status.begin(), status.end(), part.begin()));

    device->Stall(usb.epOut);
    const Bytes block = Counting(1036, 10);
    EXPECT_EQ(link->Write(block.data(), static_cast<DWORD>(block.size())), 0u);
    EXPECT_TRUE(device->HaltCleared(usb.epOut));
    EXPECT_EQ(link->Write(block.data(), static_cast<DWORD>(block.size())), block.size());
    EXPECT_EQ(Received(block.size()), block);
}

// A kernel driver holds the interface: with detach=no the link leaves it and
// says why and what to do; with detach=yes it takes the interface over.
TEST_F(UsbLink, AKernelDriverHoldsTheInterface) {
    usb.driver = "usbserial_generic";
    Add();
    EXPECT_FALSE(OpenLink({0, false, false}));
    EXPECT_EQ(link->OpenFailure(),
              "interface 0 of " + usb.DevNode() +
                  " is held by kernel driver usbserial_generic: set detach = yes for the model "
                  "in devices.ini to take it over, or download_link = tty to use the tty that "
                  "driver makes");
    EXPECT_FALSE(link->IsOpen());

    ASSERT_TRUE(OpenLink({0, true, false})) << link->OpenFailure();
    EXPECT_EQ(link->OpenFailure(), "");
    const Bytes status = Counting(12, 11);
    device->Send(status.data(), status.size());
    Bytes part(16);
    EXPECT_EQ(link->Read(part.data(), 16), 12u);
}

// A model whose `interface` names none the device has: said, not opened.
TEST_F(UsbLink, AnInterfaceNumberTheDeviceLacksIsSaid) {
    Add();
    EXPECT_FALSE(OpenLink({3, false, false}));
    EXPECT_NE(link->OpenFailure().find(usb.DevNode() + " has no interface 3"), std::string::npos)
        << link->OpenFailure();
}

}  // namespace
