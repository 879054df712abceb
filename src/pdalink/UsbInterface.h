#pragma once
// The host's end of the USB download link to the boot loader: finds the
// boot loader's download interface on the device bus by its interface class,
// opens it exclusively and moves raw byte blocks both ways. It knows nothing
// of the packets carried. The interface is its tty, or (for a model the bus
// says is reached through usbfs) the bulk endpoints of its USB interface; the
// two links keep one contract, so the reads and writes below are the same.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "devices/DeviceBus.h"
#include "pdalink/UsbBulkLink.h"
#include "platform/ByteLink.h"
#include "platform/Clock.h"
#include "platform/Tty.h"
#include "platform/Types.h"

// Bound on one read without a byte, unless ORVANE_READ_LIMIT_MS says otherwise:
// a silent phone ends the read with 0, like a failed link. It also bounds a write
// the phone takes nothing of.
inline constexpr std::uint32_t USB_READ_LIMIT_MS_DEFAULT = 60000;
// Bound on a read where the boot loader may be writing flash before it answers
// (the written statuses after the last EBOOT piece and after the last OS
// acknowledgement), unless ORVANE_FLASH_WAIT_MS says otherwise: a slow flash part
// must not be taken for a silent phone.
inline constexpr std::uint32_t USB_FLASH_WAIT_MS_DEFAULT = 600000;

class CUsbInterface {
public:
    CUsbInterface(IDeviceBus& bus, IClock& clock);
    virtual ~CUsbInterface();
    CUsbInterface(const CUsbInterface&) = delete;
    CUsbInterface& operator=(const CUsbInterface&) = delete;

    // Tries the present interfaces of the class number 0 to index in order and
    // keeps the first that opens exclusively. Closes an open interface first.
    BOOL Open(const std::string& classGuid, int index);
    // Opens the present interface of the class whose phone sits at `usbPath`
    // (as the bus tells it); with an empty path, the first present one without
    // a known path that opens exclusively. Closes an open interface first. For
    // an owner of several phones: each opens the interface of its own phone.
    BOOL OpenAtUsbPath(const std::string& classGuid, const std::string& usbPath);
    // Serves `link`, already open, as the interface: a boot loader in this
    // process (a fuzzer's). Closes an open interface first; Close closes the
    // link and lets it go. The link outlives its use here.
    void UseLink(IByteLink& link);
    void Close();
    BOOL IsOpen() const;
    // The open link hung up (the phone went away) and nothing is left to read.
    BOOL IsLinkGone();

    // Writes the whole block; returns the count written.
    DWORD Write(const void* data, DWORD count);
    // ReadData in waiting mode.
    DWORD Read(void* buffer, DWORD maxCount);
    // Waits until bytes are queued, then reads what is queued, at most maxCount.
    // Returns 0 when the link is gone or closed, or the read bound passed.
    DWORD ReadData(void* buffer, DWORD maxCount, BOOL waiting);
    // Read with the flash-wait bound instead of the read bound.
    DWORD ReadFlashWait(void* buffer, DWORD maxCount);
    // Read with the read bound as a whole, waiting in slices of sliceMs and
    // calling `between` before each (the UI thread dispatches its window's
    // messages there instead of standing still for the whole wait).
    DWORD ReadServing(void* buffer, DWORD maxCount, std::uint32_t sliceMs,
                      const std::function<void()>& between);

    const std::string& DevicePath() const { return m_szDevicePath; }
    // Why the last Open found an interface but could not open it, and what to
    // do, in one line; "" when it opened or found none.
    std::string OpenFailure() const;
    std::uint32_t ReadLimitMs() const { return m_readLimitMs; }
    std::uint32_t FlashWaitMs() const { return m_flashWaitMs; }

private:
    BOOL OpenInterface(const std::string& path);
    // Waiting read that returns 0 after limitMs without a byte.
    DWORD ReadWithin(void* buffer, DWORD maxCount, std::uint32_t limitMs);

    BOOL OpenTty(const std::string& path);
    BOOL OpenUsb(const std::string& path, const UsbLinkSettings& settings);

    IDeviceBus& m_bus;
    IClock& m_clock;
    Tty m_tty;
    UsbBulkLink m_usb;
    std::atomic<IByteLink*> m_device{&m_tty};  // the link opened last
    std::atomic<IByteLink*> m_given{nullptr};  // the link UseLink gave, until Close
    std::string m_szDevicePath;
    int m_openError = 0;           // errno of the last failed tty open of m_szDevicePath
    std::string m_usbOpenFailure;  // why the last usbfs open of m_szDevicePath failed
    std::uint32_t m_readLimitMs;
    std::uint32_t m_flashWaitMs;
};

// ORVANE_READ_LIMIT_MS when it holds a whole number of milliseconds, else the default.
std::uint32_t UsbReadLimitMs();
// ORVANE_FLASH_WAIT_MS when it holds a whole number of milliseconds, else the default.
std::uint32_t UsbFlashWaitMs();
