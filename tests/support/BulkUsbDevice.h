#pragma once
// A high-speed USB device with one vendor-specific interface (class ff) and
// two bulk endpoints, as udev and usbfs describe it: the records a device
// testbed takes (P:, N:, E:, A:, H: lines), with the descriptors libusb reads
// from sysfs, and the paths of the device, its interface and its usbfs node.
#include <cstddef>
#include <string>

struct BulkUsbDevice {
    std::string usbPath = "1-1.2";  // sysfs name: the socket it is in
    std::string vendor = "1d6b";    // idVendor, four hex digits
    std::string product = "0001";   // idProduct, four hex digits
    unsigned bus = 1;
    unsigned address = 2;  // distinct per device on its bus
    unsigned interfaceNumber = 0;
    unsigned char epIn = 0x81;
    unsigned char epOut = 0x02;
    std::size_t maxPacket = 512;
    std::string driver;  // the kernel driver udev shows bound to the interface, or ""
    // Set: the two-interface CDC-ACM layout. The bulk interface is then the
    // data interface (class 0a, driver cdc_acm) and interface 0 the
    // communication interface (class 02, driver cdc_acm), which carries the
    // tty of this name (/dev/<cdcTty>, dev 4:cdcTtyMinor) as cdc_acm makes it.
    // The descriptors still show the bulk interface alone.
    std::string cdcTty;
    unsigned cdcTtyMinor = 70;

    std::string DevicePath() const;     // /sys/devices/.../1-1.2
    std::string InterfacePath() const;  // .../1-1.2/1-1.2:1.0
    std::string CdcControlPath() const;  // .../1-1.2/1-1.2:1.0, with cdcTty set
    std::string CdcTtyPath() const;      // .../1-1.2:1.0/tty/<cdcTty>
    std::string DevNode() const;        // /dev/bus/usb/001/002
};

// The records, USB device first, as add_from_string takes them (two; four in
// the CDC-ACM layout). They make
// no node: its DEVNAME is given, the node itself is the caller's to make.
std::string BulkUsbDeviceRecords(const BulkUsbDevice& device);
