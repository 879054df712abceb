#pragma once
// How a phone model's download interface is reached. A kernel serial driver
// (cdc_acm, a usb-serial driver) makes a tty of it; a vendor-specific bulk
// interface gets none, and is then driven through usbfs.
enum class DownloadLinkKind {
    Tty,   // the interface's tty (the default)
    Usb,   // the bulk endpoints of the interface, through usbfs
    Auto,  // the tty when one exists for the interface, usbfs otherwise
};

// What the usbfs link needs to know of the model's download interface.
struct UsbLinkSettings {
    int interfaceNumber = 0;  // bInterfaceNumber of the download interface
    bool detach = false;      // detach a kernel driver that holds it (given back on close)
    bool zlp = false;         // a zero-length packet ends a write that fills its last packet

    bool operator==(const UsbLinkSettings&) const = default;
};

// "tty", "usb" or "auto", as devices.ini writes it.
inline const char* DownloadLinkName(DownloadLinkKind kind) {
    switch (kind) {
        case DownloadLinkKind::Usb:
            return "usb";
        case DownloadLinkKind::Auto:
            return "auto";
        case DownloadLinkKind::Tty:
            break;
    }
    return "tty";
}
