#pragma once
// A USB device's usbfs node emulated in a device testbed, so that libusb runs
// unchanged against it: an ioctl handler answers every usbfs request libusb
// makes (claim, release, kernel driver queries and detach, bulk URBs submitted,
// reaped and discarded, halt clearing, ...), and the node itself is replaced by
// a pseudo-terminal's slave whose readiness stands for the kernel's: it polls
// writable while a completed URB waits to be reaped (output flow control turns
// that on and off), and reports an error once the device is unplugged (the
// master is closed). Bulk data goes to and from a byte-stream device side that
// any thread drives.
//
// The handler runs on the testbed's GLib loop; it alone touches the client's
// URBs. Device-side calls are thread-safe.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "support/BulkUsbDevice.h"

struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;
struct _UMockdevIoctlData;

class UsbfsDevice {
public:
    // The usbfs side of `usb`: its interface and endpoints, and its interface's
    // kernel driver if it has one.
    explicit UsbfsDevice(const BulkUsbDevice& usb);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice&) = delete;
    UsbfsDevice& operator=(const UsbfsDevice&) = delete;

    // The handler to attach at the node (this object keeps its reference).
    _UMockdevIoctlBase* Handler() const { return m_handler; }
    // Makes the node at `nodeFile` (its path under the testbed root): a link
    // to a pseudo-terminal's slave. Empty, or why not.
    std::string PlaceNode(const std::string& nodeFile);

    // Device side.
    // One bulk IN transfer: full packets, then a short one (a zero-length packet
    // after a transfer of whole packets). An IN URB completes on a short packet
    // or when full.
    void Send(const void* data, std::size_t length);
    // Takes the bytes the host wrote so far (at most `max`), waiting up to
    // timeoutMs for the first; returns how many were taken.
    std::size_t Receive(void* buffer, std::size_t max, int timeoutMs);
    // Readable while bytes from the host wait or the claim of the interface changed.
    int EventFd() const { return m_eventFd; }
    // Whether a program has the interface claimed now: what a device would
    // know of a host that uses it.
    bool Claimed() const;
    // The endpoint halts: URBs on it complete with EPIPE until the host clears it.
    void Stall(unsigned char endpoint);
    // A kernel driver bound to the interface ("" for none): claims then fail with EBUSY.
    void SetKernelDriver(const std::string& driver);
    // The device is gone: URBs in flight end with ESHUTDOWN, the node reports an
    // error, every later request fails with ENODEV.
    void Unplug();

    // IN URBs the host has submitted and not had back: a read waits on the device.
    int InUrbsWaiting() const;
    // Zero-length packets the host sent on the OUT endpoint.
    unsigned ZeroPacketsFromHost() const;
    // Whether the host has cleared a halt of `endpoint` since the last Stall of it.
    bool HaltCleared(unsigned char endpoint) const;

private:
    struct Urb {
        _UMockdevIoctlClient* client;  // whose URB it is (a reference)
        _UMockdevIoctlData* urb;       // the client's struct usbdevfs_urb, resolved (a reference)
        _UMockdevIoctlData* buffer;    // its buffer, resolved (a reference; null when empty)
    };
    static int OnIoctl(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self);
    static void OnVanished(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self);
    bool Handle(_UMockdevIoctlClient* client);
    bool HandleSubmit(_UMockdevIoctlClient* client);
    bool HandleReap(_UMockdevIoctlClient* client);
    bool HandleDiscard(_UMockdevIoctlClient* client);
    bool HandleInterface(_UMockdevIoctlClient* client, unsigned long request);
    bool HandleDriver(_UMockdevIoctlClient* client, unsigned long request);
    bool HandleHalt(_UMockdevIoctlClient* client);

    // With m_mutex held:
    bool FillIn(unsigned char* destination, int length, int& filled, int& status, bool consume);
    bool HasReapable();
    void UpdatePoll();
    void Complete(std::list<Urb>::iterator urb, int status, int actual);
    void Progress();
    void Signal();
    static void Free(Urb& urb);

    const unsigned m_interface;
    const unsigned char m_epIn, m_epOut;
    const std::size_t m_maxPacket;
    _UMockdevIoctlBase* m_handler = nullptr;
    int m_eventFd = -1;

    mutable std::mutex m_mutex;
    std::condition_variable m_fromHostArrived;
    int m_master = -1, m_slave = -1;                  // the node's pseudo-terminal
    bool m_pollReady = false;                         // the node polls writable
    std::list<Urb> m_submitted;                       // not completed, in submit order
    std::list<Urb> m_completed;                       // waiting for a reap
    std::deque<std::vector<unsigned char>> m_toHost;  // packets on the IN endpoint
    std::vector<unsigned char> m_fromHost;
    unsigned m_zeroPacketsFromHost = 0;
    bool m_stalledIn = false, m_stalledOut = false;
    bool m_clearedIn = false, m_clearedOut = false;
    std::string m_kernelDriver;                  // bound to the interface, or ""
    _UMockdevIoctlClient* m_claimant = nullptr;  // the client that has it claimed
    bool m_gone = false;
};
