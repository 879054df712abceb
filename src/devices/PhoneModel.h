#pragma once
// A phone model as devices.ini describes it: the vendor id of its USB devices
// and the product ids of its two faces, the boot loader's download interface
// and the modem's download port.
#include <cstdint>
#include <optional>
#include <string>

#include "devices/UsbLinkSettings.h"

struct PhoneModel {
    std::string section;  // the section's name, which names the model
    std::string name;     // `name`, or "" when not given
    std::uint16_t vendor = 0;
    std::uint16_t download = 0;
    // `modem`; none when not given: the modem port is then the USB tty that
    // arrives on the phone's own USB path after its download face was seen.
    std::optional<std::uint16_t> modem;
    // `modem_interface`: of a phone with several modem ttys, the one whose USB
    // interface has this number; none: the only one, or the lowest-numbered.
    std::optional<int> modemInterface;
    DownloadLinkKind downloadLink = DownloadLinkKind::Tty;  // `download_link`
    UsbLinkSettings usb;  // `interface`, `detach` and `zlp`: read by the usbfs link
    int line = 0;  // the line of the section's header

    // How the model is named to the user: its `name`, else its section.
    const std::string& Label() const { return name.empty() ? section : name; }
};

// The line that tells the user the ids of a modem port found by its USB path,
// and what to add to devices.ini so that it is known by its ids:
// "modem port of model X: ids VVVV:MMMM (add `modem = MMMM` to devices.ini)".
std::string LearntModemPortText(const PhoneModel& model, std::uint16_t vendor,
                                std::uint16_t product);

// A USB id as udev writes it: four lower-case hex digits ("04e8").
std::string UsbIdText(std::uint16_t id);
// Reads exactly four hex digits, either case; false for anything else.
bool ParseUsbId(const std::string& text, std::uint16_t& id);
// Reads "tty", "usb" or "auto", either case; false for anything else.
bool ParseDownloadLink(const std::string& text, DownloadLinkKind& kind);
