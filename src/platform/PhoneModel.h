#pragma once
// A phone model as devices.ini describes it: the vendor id of its USB devices
// and the product ids of its two faces, the boot loader's download interface
// and the modem's download port.
#include <cstdint>
#include <string>

#include "platform/UsbLinkSettings.h"

struct PhoneModel {
    std::string section;  // the section's name, which names the model
    std::string name;     // `name`, or "" when not given
    std::uint16_t vendor = 0;
    std::uint16_t download = 0;
    std::uint16_t modem = 0;
    DownloadLinkKind downloadLink = DownloadLinkKind::Tty;  // `download_link`
    UsbLinkSettings usb;  // `interface`, `detach` and `zlp`: read by the usbfs link
    int line = 0;  // the line of the section's header

    // How the model is named to the user: its `name`, else its section.
    const std::string& Label() const { return name.empty() ? section : name; }
};

// A USB id as udev writes it: four lower-case hex digits ("04e8").
std::string UsbIdText(std::uint16_t id);
// Reads exactly four hex digits, either case; false for anything else.
bool ParseUsbId(const std::string& text, std::uint16_t& id);
// Reads "tty", "usb" or "auto", either case; false for anything else.
bool ParseDownloadLink(const std::string& text, DownloadLinkKind& kind);
