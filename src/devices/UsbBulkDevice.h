#pragma once
// One interface of a USB device driven through usbfs (libusb-1.0): opened by
// its usbfs node, claimed (taken from a kernel driver only when the settings
// say detach, and given back on close), with its bulk IN and OUT endpoints.
// Transfers are asynchronous and have no time limit of their own: the caller
// bounds its waits on its own clock and cancels. A thread of the device
// handles libusb's events while it is open; completions are reported there.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "devices/UsbLinkSettings.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

enum class UsbOpenResult {
    Ok,
    Missing,  // no such device (or it went away)
    Busy,     // the interface is claimed by another program or held by a kernel driver
    Failed,   // any other failure (permissions, no such interface, no bulk endpoints, ...)
};

enum class UsbTransferStatus {
    Completed,
    Stalled,    // the endpoint halted
    Gone,       // the device went away
    Cancelled,  // Cancel, or Close
    Failed,
};

class UsbBulkDevice {
public:
    // A transfer's end and the bytes it moved; called on the device's thread.
    using Done = std::function<void(UsbTransferStatus status, std::size_t length)>;

    UsbBulkDevice();
    ~UsbBulkDevice();
    UsbBulkDevice(const UsbBulkDevice&) = delete;
    UsbBulkDevice& operator=(const UsbBulkDevice&) = delete;

    // Opens the device of usbfs node `node` (/dev/bus/usb/BBB/DDD) and claims
    // interface settings.interfaceNumber. An open device is closed first.
    UsbOpenResult Open(const std::string& node, const UsbLinkSettings& settings);
    // Why the last Open found the device but could not use it, and what to do,
    // in one line; "" when it opened, found none, or OpenError() says why.
    const std::string& OpenFailure() const { return m_openFailure; }
    // EACCES or EBUSY when the last Open was refused the node or found it
    // held; 0 otherwise. The caller explains it to the user.
    int OpenError() const { return m_openError; }
    bool IsOpen() const { return m_handle != nullptr; }
    // wMaxPacketSize of the bulk endpoints (0 while closed).
    std::size_t MaxPacketIn() const { return m_in.maxPacket; }
    std::size_t MaxPacketOut() const { return m_out.maxPacket; }

    // Starts a transfer into `buffer` (kept valid until `done`): it ends on a
    // short packet or when full. False when one is in flight or the device is
    // closed or gone.
    bool SubmitIn(unsigned char* buffer, std::size_t length, Done done);
    // Starts a transfer of `data` (kept valid until `done`), followed by a
    // zero-length packet when `zeroPacket` and it fills its last packet.
    bool SubmitOut(const unsigned char* data, std::size_t length, bool zeroPacket, Done done);
    // Cancels the transfer in flight, if any: its `done` follows.
    void CancelIn();
    void CancelOut();
    // Clears a halt of the endpoint. Never from a `done`.
    bool ClearHaltIn();
    bool ClearHaltOut();

    // Cancels what is in flight and waits for its `done`, gives the interface
    // back (to its kernel driver, where one was detached) and closes. Not
    // while another thread submits.
    void Close();

private:
    struct Direction {
        libusb_transfer* transfer = nullptr;
        unsigned char endpoint = 0;
        std::size_t maxPacket = 0;
        bool inFlight = false;
        Done done;
    };

    UsbOpenResult Claim(const std::string& node, const UsbLinkSettings& settings);
    bool FindEndpoints(const std::string& node, int interfaceNumber);
    bool Submit(Direction& d, unsigned char* buffer, std::size_t length, bool zeroPacket,
                Done done);
    void Cancel(Direction& d);
    void Finish(Direction& d, UsbTransferStatus status, std::size_t length);
    static void OnTransfer(libusb_transfer* transfer);
    void HandleEvents();

    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
    int m_interface = -1;  // claimed
    std::string m_openFailure;
    int m_openError = 0;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    Direction m_in, m_out;
    int m_finishing = 0;  // `done`s running now
    std::thread m_events;
    std::atomic<bool> m_stop{false};
};
