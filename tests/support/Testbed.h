#pragma once
// A umockdev device testbed for the real device path: programs started with its
// environment see its devices through libudev (enumeration and monitor) and
// open its tty nodes, which are pseudo-terminals whose master side this process
// holds. It stands in for udev and the kernel; no udev daemon is needed.
//
// The process that makes a testbed must itself run under the testbed's preload
// library (the uevents are sent through it): DeviceTestMain re-starts a test
// program under it.
//
// Every tty added gets the ioctl handler that runs tty requests on the real
// pseudo-terminal; a GLib loop of its own answers them. All calls are
// thread-safe.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/BulkUsbDevice.h"
#include "support/GLibLoop.h"
#include "support/UsbTty.h"

struct _UMockdevTestbed;
struct _UMockdevIoctlBase;
class UsbfsDevice;

// Whether this process runs under the testbed's preload library.
bool UnderTestbedPreload();
// The preload library as LD_PRELOAD names it.
inline constexpr char TESTBED_PRELOAD[] = "libumockdev-preload.so.0";
// A program that makes a testbed starts itself again under the preload library
// unless it runs under it already; this returns true then, and false (with
// the reason on stderr) when the program could not be started again.
bool RunUnderTestbedPreload(char** argv);

class Testbed {
public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Empty when the testbed is usable, otherwise why not.
    const std::string& Error() const { return m_error; }
    std::string Root() const;
    // What a program started under the testbed needs in its environment:
    // UMOCKDEV_DIR and LD_PRELOAD, as umockdev-wrapper sets them.
    std::vector<std::string> ProgramEnvironment() const;

    // How many udev monitors of programs under the testbed listen for its
    // uevents now (a program that watches for devices has one once it watches).
    int Listeners() const;

    // A node name and a minor number no tty of this testbed has had. A node is
    // never reused: the testbed keeps the master of every node it ever made.
    UsbTty NewTty(const std::string& usbPath, const std::string& vendor,
                  const std::string& product);

    // Adds the USB device, its interface and its tty; programs under the testbed
    // see "add" uevents. Returns the master descriptor of the tty's
    // pseudo-terminal (the testbed's: dup it to keep it), or -1 with `error` set.
    int Add(const UsbTty& tty, std::string& error);
    // Sends the "remove" uevents (tty, interface, USB device), removes the three
    // devices and what they leave behind, and closes the testbed's master, so
    // that once every other copy of it is closed a program holding the tty reads
    // end of link.
    void Remove(const UsbTty& tty);

    // A USB device with a bulk interface, at an address no device of this
    // testbed has had (so its usbfs node is new too).
    BulkUsbDevice NewBulkUsbDevice(const std::string& usbPath, const std::string& vendor,
                                   const std::string& product);
    // Adds the USB device and its interface; programs under the testbed see
    // "add" uevents. Its usbfs node is answered by a UsbfsDevice the testbed
    // keeps while it lives (a program may still hold the node after a removal),
    // with the kernel driver the records name bound. Null with `error` set.
    UsbfsDevice* AddUsbfs(const BulkUsbDevice& usb, std::string& error);
    // Unplugs its UsbfsDevice, sends the "remove" uevents (interface, USB
    // device), and removes both and what they leave behind.
    void RemoveUsbfs(const BulkUsbDevice& usb);

private:
    // Attaches `handler` to the node; with m_mutex held.
    bool AttachIoctl(const std::string& devnode, _UMockdevIoctlBase* handler, std::string& error);
    void RemoveDanglingLinks();

    std::mutex m_mutex;
    std::string m_error;
    _UMockdevTestbed* m_testbed = nullptr;
    std::map<std::string, std::unique_ptr<UsbfsDevice>> m_usbfs;  // by node, never reused
    std::unique_ptr<GLibLoop> m_loop;
    unsigned m_nextNode = 0;
    unsigned m_nextAddress = 2;  // address 1 is the root hub's
};
