/*
 * Converts the ids and link words of a phone model between text and values; the parsers write
 * their output only on success.
 */
#include "devices/PhoneModel.h"

#include <cctype>
#include <cstdio>

std::string UsbIdText(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
    return text;
}

std::string LearntModemPortText(const PhoneModel& model, std::uint16_t vendor,
                                std::uint16_t product) {
    return "modem port of model " + model.Label() + ": ids " + UsbIdText(vendor) + ":" +
           UsbIdText(product) + " (add `modem = " + UsbIdText(product) + "` to devices.ini)";
}

// Builds the value digit by digit: "04e8" goes 0, 4, 78, 1256, which is 0x04e8. The fixed length
// of four keeps it within 16 bits.
bool ParseUsbId(const std::string& text, std::uint16_t& id) {
    if (text.size() != 4) return false;
    unsigned value = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isxdigit(u) == 0) return false;
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10);
    }
    id = static_cast<std::uint16_t>(value);
    return true;
}

bool ParseDownloadLink(const std::string& text, DownloadLinkKind& kind) {
    std::string word;
    for (const char c : text)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compares with the names DownloadLinkName gives, so the accepted words follow that function;
    // a new kind must also be added to this list.
    for (const DownloadLinkKind each :
         {DownloadLinkKind::Tty, DownloadLinkKind::Usb, DownloadLinkKind::Auto}) {
        if (word == DownloadLinkName(each)) {
            kind = each;
            return true;
        }
    }
    return false;
}
