#include "pdalink/UsbInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/EnvMs.h"
#include "platform/Trace.h"
#include "setup/TtyOpenFailure.h"

namespace {

// Non-waiting reads look for queued bytes this many times per pass, 100 ms
// apart, for at most this many passes (and never past the read bound).
constexpr int kReadPasses = 200;
constexpr int kPollsPerPass = 11;
constexpr std::uint32_t kPollPauseMs = 100;

std::uint64_t RealNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::uint32_t UsbReadLimitMs() {
    return MsFromEnvironment("ORVANE_READ_LIMIT_MS", USB_READ_LIMIT_MS_DEFAULT);
}

std::uint32_t UsbFlashWaitMs() {
    return MsFromEnvironment("ORVANE_FLASH_WAIT_MS", USB_FLASH_WAIT_MS_DEFAULT);
}

CUsbInterface::CUsbInterface(IDeviceBus& bus, IClock& clock)
    : m_bus(bus),
      m_clock(clock),
      m_readLimitMs(UsbReadLimitMs()),
      m_flashWaitMs(UsbFlashWaitMs()) {}

CUsbInterface::~CUsbInterface() { Close(); }

BOOL CUsbInterface::Open(const std::string& classGuid, int index) {
    if (IsOpen()) Close();
    m_openError = 0;
    m_usbOpenFailure.clear();
    const std::vector<std::string> paths = m_bus.InterfacePaths(classGuid);
    for (int i = 0; i <= index && i < static_cast<int>(paths.size()); ++i) {
        if (OpenInterface(paths[static_cast<std::size_t>(i)])) return TRUE;
    }
    return FALSE;
}

BOOL CUsbInterface::OpenAtUsbPath(const std::string& classGuid, const std::string& usbPath) {
    if (IsOpen()) Close();
    m_openError = 0;
    m_usbOpenFailure.clear();
    for (const std::string& path : m_bus.InterfacePaths(classGuid)) {
        if (m_bus.UsbPathOf(path) == usbPath && OpenInterface(path)) return TRUE;
    }
    return FALSE;
}

BOOL CUsbInterface::OpenInterface(const std::string& path) {
    m_szDevicePath = path;
    // The open attempts are the developer's to follow: the front ends' own
    // lines (a terminal view, JSON on stdout) must not have them mixed in.
    Trace("Attempting to open %s", path.c_str());
    const std::optional<UsbLinkSettings> usb = m_bus.UsbLinkOf(path);
    const BOOL opened = usb ? OpenUsb(path, *usb) : OpenTty(path);
    if (!opened) Trace("FAILED to open %s", path.c_str());
    return opened;
}

BOOL CUsbInterface::OpenTty(const std::string& path) {
    m_openError = 0;
    m_usbOpenFailure.clear();
    if (const TtyOpenResult result = m_tty.Open(path); result != TtyOpenResult::Ok) {
        // A node that is not there is a phone not there: nothing more to say.
        m_openError = result != TtyOpenResult::Missing ? m_tty.OpenError() : 0;
        return FALSE;
    }
    m_device = &m_tty;
    return TRUE;
}

BOOL CUsbInterface::OpenUsb(const std::string& path, const UsbLinkSettings& settings) {
    m_openError = 0;
    m_usbOpenFailure.clear();
    if (m_usb.Open(path, settings) != UsbOpenResult::Ok) {
        m_usbOpenFailure = m_usb.OpenFailure();
        return FALSE;
    }
    m_device = &m_usb;
    return TRUE;
}

std::string CUsbInterface::OpenFailure() const {
    if (!m_usbOpenFailure.empty()) return m_usbOpenFailure;
    return m_openError != 0 ? ExplainTtyOpenFailure(m_szDevicePath, m_openError) : std::string();
}

void CUsbInterface::UseLink(IByteLink& link) {
    if (IsOpen()) Close();
    m_szDevicePath.clear();
    m_openError = 0;
    m_usbOpenFailure.clear();
    m_given = &link;
    m_device = &link;
}

void CUsbInterface::Close() {
    m_tty.Close();
    m_usb.Close();
    if (IByteLink* given = m_given.exchange(nullptr)) {
        given->Close();
        IByteLink* expected = given;
        m_device.compare_exchange_strong(expected, &m_tty);
    }
}

BOOL CUsbInterface::IsOpen() const {
    const IByteLink* given = m_given.load();
    return m_tty.IsOpen() || m_usb.IsOpen() || (given != nullptr && given->IsOpen()) ? TRUE
                                                                                     : FALSE;
}

BOOL CUsbInterface::IsLinkGone() {
    IByteLink& device = *m_device.load();
    return device.IsOpen() && device.WaitReadable(0) == LinkWait::Gone ? TRUE : FALSE;
}

DWORD CUsbInterface::Write(const void* data, DWORD count) {
    if (data == nullptr || count == 0) return 0;
    // A peer that takes nothing for as long as a read may wait is taken as gone.
    return static_cast<DWORD>(m_device.load()->Write(data, count, static_cast<int>(m_readLimitMs)));
}

DWORD CUsbInterface::Read(void* buffer, DWORD maxCount) { return ReadData(buffer, maxCount, TRUE); }

DWORD CUsbInterface::ReadFlashWait(void* buffer, DWORD maxCount) {
    return ReadWithin(buffer, maxCount, m_flashWaitMs);
}

DWORD CUsbInterface::ReadServing(void* buffer, DWORD maxCount, std::uint32_t sliceMs,
                                 const std::function<void()>& between) {
    const std::uint64_t deadline = RealNowMs() + m_readLimitMs;
    for (;;) {
        between();
        if (!m_device.load()->IsOpen()) return 0;
        const std::uint64_t now = RealNowMs();
        const std::uint64_t left = deadline > now ? deadline - now : 0;
        const auto slice = static_cast<std::uint32_t>(std::min<std::uint64_t>(sliceMs, left));
        const DWORD got = ReadWithin(buffer, maxCount, slice);
        // Bytes, a link gone (the slice ended at once) or the whole bound spent.
        if (got > 0 || slice == left || IsLinkGone()) return got;
    }
}

DWORD CUsbInterface::ReadWithin(void* buffer, DWORD maxCount, std::uint32_t limitMs) {
    IByteLink& device = *m_device.load();
    if (buffer == nullptr || maxCount == 0 || !device.IsOpen()) return 0;
    const std::uint64_t deadline = RealNowMs() + limitMs;
    // A non-blocking read takes exactly what is queued, up to the maximum; a
    // wake-up with nothing to take waits again within the bound.
    for (;;) {
        const std::uint64_t now = RealNowMs();
        const std::uint64_t left = deadline > now ? deadline - now : 0;
        if (device.WaitReadable(static_cast<int>(left)) != LinkWait::Ready) return 0;
        const long got = device.Read(buffer, maxCount);
        if (got < 0) return 0;
        if (got > 0) return static_cast<DWORD>(got);
        if (left == 0) return 0;
    }
}

DWORD CUsbInterface::ReadData(void* buffer, DWORD maxCount, BOOL waiting) {
    if (waiting) return ReadWithin(buffer, maxCount, m_readLimitMs);
    IByteLink& device = *m_device.load();
    if (buffer == nullptr || maxCount == 0 || !device.IsOpen()) return 0;
    const std::uint64_t deadline = RealNowMs() + m_readLimitMs;
    // Without waiting: looks for queued bytes in passes of polls, then takes them.
    long queued = 0;
    for (int pass = 0; pass < kReadPasses && queued == 0; ++pass) {
        for (int poll = 0; poll < kPollsPerPass; ++poll) {
            queued = device.Queued();
            if (queued < 0 || device.WaitReadable(0) == LinkWait::Gone) return 0;
            if (queued > 0) break;
            if (RealNowMs() >= deadline) return 0;
            m_clock.Sleep(kPollPauseMs);
        }
    }
    if (queued == 0) return 0;
    const std::size_t n = std::min<std::size_t>(maxCount, static_cast<std::size_t>(queued));
    const long got = device.Read(buffer, n);
    return got > 0 ? static_cast<DWORD>(got) : 0;
}
