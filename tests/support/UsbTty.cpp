/*
 * Builds the sysfs paths of a USB device, its interface and its tty, each nested in the one
 * before, and writes the three as umockdev records. The records reuse the same path functions, so
 * the devices' parent links follow from the paths.
 */
#include "support/UsbTty.h"

namespace {

// The host controller the phones' sockets hang from.
constexpr char kController[] = "/devices/pci0000:00/0000:00:14.0/usb1";

// For example, 'E', "DRIVER" and "usb" give "E: DRIVER=usb" and a newline.
std::string Line(char type, const std::string& key, const std::string& value) {
    return std::string(1, type) + ": " + key + "=" + value + "\n";
}

}  // namespace

std::string UsbTty::DevicePath() const { return std::string("/sys") + kController + "/" + usbPath; }

std::string UsbTty::InterfacePath() const { return DevicePath() + "/" + usbPath + ":1.0"; }

std::string UsbTty::TtyPath() const { return InterfacePath() + "/tty/" + node; }

std::string UsbTtyRecords(const UsbTty& tty) {
    // P: lines name a device without the sysfs mount point, so the four characters of "/sys" are
    // cut off; each path passed in must start with them.
    const auto sysless = [](const std::string& path) { return path.substr(4); };
    std::string r;
    r += "P: " + sysless(tty.DevicePath()) + "\n";
    r += Line('E', "SUBSYSTEM", "usb");
    r += Line('E', "DEVTYPE", "usb_device");
    r += Line('E', "DRIVER", "usb");
    r += Line('E', "PRODUCT", tty.vendor + "/" + tty.product + "/100");
    r += Line('E', "ID_VENDOR_ID", tty.vendor);
    r += Line('E', "ID_MODEL_ID", tty.product);
    r += Line('A', "idVendor", tty.vendor);
    r += Line('A', "idProduct", tty.product);
    // Left out when empty, so that the attribute is missing rather than present with no value.
    if (!tty.serial.empty()) r += Line('A', "serial", tty.serial);
    r += Line('A', "busnum", "1");
    // The part after the bus number: "1-1.2" gives "1.2". Without a dash, find returns npos, the
    // added 1 wraps to 0 and the whole name is used.
    r += Line('A', "devpath", tty.usbPath.substr(tty.usbPath.find('-') + 1));
    // The blank line ends this device's record.
    r += "\n";
    r += "P: " + sysless(tty.InterfacePath()) + "\n";
    r += Line('E', "SUBSYSTEM", "usb");
    r += Line('E', "DEVTYPE", "usb_interface");
    r += Line('E', "DRIVER", tty.driver);
    r += Line('A', "bInterfaceNumber", "00");
    r += Line('A', "bInterfaceClass", "02");
    r += "\n";
    r += "P: " + sysless(tty.TtyPath()) + "\n";
    r += "N: " + tty.node + "\n";
    r += Line('E', "SUBSYSTEM", "tty");
    r += Line('E', "DEVNAME", tty.DevNode());
    r += Line('E', "MAJOR", "4");
    r += Line('E', "MINOR", std::to_string(tty.minor));
    r += Line('E', "ID_BUS", "usb");
    r += Line('E', "ID_VENDOR_ID", tty.vendor);
    r += Line('E', "ID_MODEL_ID", tty.product);
    r += Line('E', "ID_USB_DRIVER", tty.driver);
    r += Line('E', "ID_USB_INTERFACE_NUM", "00");
    for (const auto& [key, value] : tty.properties) r += Line('E', key, value);
    // Must agree with MAJOR and MINOR above: minor 64 gives "4:64".
    r += Line('A', "dev", "4:" + std::to_string(tty.minor));
    return r;
}
