/*
 * Describes a simulated USB device as text records, the way sysfs and udev would show it. The path
 * methods build the names, and BulkUsbDeviceRecords() uses them to write one record for the device
 * and one for its bulk interface, with the raw descriptors as a hex string. When a cdcTty is
 * named, records for a communication interface and its tty follow. The same numbers feed the
 * paths, properties, attributes and descriptors, so a change to one form must be carried to the
 * others.
 */
#include "support/BulkUsbDevice.h"

#include <cstdio>

namespace {

// The host controller the phones' sockets hang from (as for the ttys).
constexpr char kController[] = "/devices/pci0000:00/0000:00:14.0/usb1";

std::string Line(char type, const std::string& key, const std::string& value) {
    return std::string(1, type) + ": " + key + "=" + value + "\n";
}

// An attribute as sysfs gives it: with its trailing newline ("\n" is the
// records' escape for one), which libusb expects.
std::string Attribute(const std::string& key, const std::string& value) {
    // The value is followed by a backslash and an "n" as two characters, then by the real line
    // break that ends the record line.
    return "A: " + key + "=" + value + "\\n\n";
}

// Pads with zeros but does not cut: Hex(0x123, 2) gives "123". Callers with fixed fields must mask
// the value first, or the descriptor bytes after it shift.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// A 16-bit field as the descriptors hold it: little-endian.
std::string HexLe16(unsigned value) { return Hex(value & 0xFF, 2) + Hex((value >> 8) & 0xFF, 2); }

std::string Descriptors(const BulkUsbDevice& d) {
    // The ids are hex text without a fixed case or prefix; text that is no number makes stoul
    // throw. "1234" becomes 0x1234 and is written low byte first, as "3412".
    const unsigned vendor = std::stoul(d.vendor, nullptr, 16);
    const unsigned product = std::stoul(d.product, nullptr, 16);
    const unsigned packet = static_cast<unsigned>(d.maxPacket);
    // Device: USB 2.0, class from the interface, 64-byte control packets, one configuration.
    std::string hex =
        "1201"
        "0002"
        "000000"
        "40" +
        HexLe16(vendor) + HexLe16(product) +
        "0001"
        "000000"
        "01";
    // Configuration 1: one interface, 32 bytes in all, bus-powered.
    hex +=
        "0902"
        "2000"
        "01"
        "01"
        "00"
        "80"
        "fa";
    // The interface: two endpoints, vendor-specific.
    hex += "0904" + Hex(d.interfaceNumber, 2) +
           "00"
           "02"
           "ff"
           "00"
           "00"
           "00";
    // Bulk IN and bulk OUT.
    hex += "0705" + Hex(d.epIn, 2) + "02" + HexLe16(packet) + "00";
    // Endpoint addresses are written as given, so epIn must already carry the direction bit 0x80.
    // Type 02 is bulk, and a packet size of 512 (0x0200) becomes "0002". The four descriptors take
    // 9 + 9 + 7 + 7 = 32 bytes, the total stated in the configuration; adding one means changing
    // that total.
    hex += "0705" + Hex(d.epOut, 2) + "02" + HexLe16(packet) + "00";
    return hex;
}

// Bus and device numbers have three decimal digits in usbfs paths: bus 1, address 5 is
// /dev/bus/usb/001/005.
std::string Three(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03u", value);
    return text;
}

}  // namespace

std::string BulkUsbDevice::DevicePath() const {
    return std::string("/sys") + kController + "/" + usbPath;
}

// The name is port path, configuration and interface: "1-1.4" with interface 1 ends in
// "1-1.4/1-1.4:1.1".
std::string BulkUsbDevice::InterfacePath() const {
    return DevicePath() + "/" + usbPath + ":1." + std::to_string(interfaceNumber);
}

// The communication interface is fixed at number 0, so a device with a cdcTty needs another
// interfaceNumber, or two records would share one path.
std::string BulkUsbDevice::CdcControlPath() const { return DevicePath() + "/" + usbPath + ":1.0"; }

std::string BulkUsbDevice::CdcTtyPath() const { return CdcControlPath() + "/tty/" + cdcTty; }

std::string BulkUsbDevice::DevNode() const {
    return "/dev/bus/usb/" + Three(bus) + "/" + Three(address);
}

std::string BulkUsbDeviceRecords(const BulkUsbDevice& d) {
    // Record paths start below the sysfs mount, so the four characters of "/sys" are dropped.
    const auto sysless = [](const std::string& path) { return path.substr(4); };
    // usbfs minor numbers: 128 per bus, from address 1.
    const std::string dev = "189:" + std::to_string((d.bus - 1) * 128 + d.address - 1);
    std::string r;
    // No "N:" line: the node is a link the testbed's user makes (see UsbfsDevice).
    r += "P: " + sysless(d.DevicePath()) + "\n";
    r += Line('E', "SUBSYSTEM", "usb");
    r += Line('E', "DEVTYPE", "usb_device");
    r += Line('E', "DRIVER", "usb");
    r += Line('E', "DEVNAME", d.DevNode());
    r += Line('E', "BUSNUM", Three(d.bus));
    r += Line('E', "DEVNUM", Three(d.address));
    r += Line('E', "PRODUCT", d.vendor + "/" + d.product + "/100");
    r += Line('E', "TYPE", "0/0/0");
    r += Line('E', "ID_VENDOR_ID", d.vendor);
    r += Line('E', "ID_MODEL_ID", d.product);
    r += Line('E', "ID_BUS", "usb");
    r += Attribute("busnum", std::to_string(d.bus));
    r += Attribute("devnum", std::to_string(d.address));
    // The part after the bus number: "1-1.4" gives "1.4". Without a dash, find() returns npos,
    // npos + 1 wraps to 0 and the whole text is used.
    r += Attribute("devpath", d.usbPath.substr(d.usbPath.find('-') + 1));
    r += Attribute("dev", dev);
    r += Attribute("idVendor", d.vendor);
    r += Attribute("idProduct", d.product);
    r += Attribute("bcdDevice", "0100");
    r += Attribute("bDeviceClass", "00");
    r += Attribute("bNumConfigurations", "1");
    r += Attribute("bConfigurationValue", "1");
    // The leading space is deliberate: the kernel prints this attribute two characters wide, and
    // bAlternateSetting below likewise.
    r += Attribute("bNumInterfaces", " 1");
    r += Attribute("bMaxPacketSize0", "64");
    r += Attribute("speed", "480");
    r += "H: descriptors=" + Descriptors(d) + "\n";
    // An empty line ends a record; without it the interface's lines would be read as part of the
    // device.
    r += "\n";
    r += "P: " + sysless(d.InterfacePath()) + "\n";
    r += Line('E', "SUBSYSTEM", "usb");
    r += Line('E', "DEVTYPE", "usb_interface");
    // An empty driver stands for an interface nobody has bound, which has neither the property nor
    // the link. The six steps up in the link lead from the interface's directory back to the sysfs
    // root.
    if (!d.driver.empty()) {
        r += Line('E', "DRIVER", d.driver);
        r += "L: driver=../../../../../../bus/usb/drivers/" + d.driver + "\n";
    }
    r += Line('E', "PRODUCT", d.vendor + "/" + d.product + "/100");
    r += Line('E', "INTERFACE", "255/0/0");
    r += Attribute("bInterfaceNumber", Hex(d.interfaceNumber, 2));
    r += Attribute("bAlternateSetting", " 0");
    r += Attribute("bInterfaceClass", d.cdcTty.empty() ? "ff" : "0a");
    r += Attribute("bInterfaceSubClass", "00");
    r += Attribute("bInterfaceProtocol", "00");
    r += Attribute("bNumEndpoints", "02");
    // Without a tty the description is complete after two records.
    if (d.cdcTty.empty()) return r;
    // The communication interface and the tty cdc_acm hangs on it.
    r += "\n";
    r += "P: " + sysless(d.CdcControlPath()) + "\n";
    r += Line('E', "SUBSYSTEM", "usb");
    r += Line('E', "DEVTYPE", "usb_interface");
    r += Line('E', "DRIVER", "cdc_acm");
    r += "L: driver=../../../../../../bus/usb/drivers/cdc_acm\n";
    r += Line('E', "INTERFACE", "2/2/1");
    r += Attribute("bInterfaceNumber", "00");
    r += Attribute("bInterfaceClass", "02");
    r += Attribute("bNumEndpoints", "01");
    r += "\n";
    r += "P: " + sysless(d.CdcTtyPath()) + "\n";
    r += "N: " + d.cdcTty + "\n";
    r += Line('E', "SUBSYSTEM", "tty");
    r += Line('E', "DEVNAME", "/dev/" + d.cdcTty);
    r += Line('E', "MAJOR", "4");
    r += Line('E', "MINOR", std::to_string(d.cdcTtyMinor));
    r += Line('E', "ID_BUS", "usb");
    r += Line('E', "ID_VENDOR_ID", d.vendor);
    r += Line('E', "ID_MODEL_ID", d.product);
    r += Line('E', "ID_USB_DRIVER", "cdc_acm");
    r += Line('E', "ID_USB_INTERFACE_NUM", "00");
    r += Line('A', "dev", "4:" + std::to_string(d.cdcTtyMinor));
    return r;
}
