/*
 * Splits a usbfs node path into its bus number and device address by reading its last two
 * components, so /dev/bus/usb/001/002 gives 1 and 2.
 */
#include "devices/UsbfsNode.h"

#include <cctype>

namespace {

// A decimal number from 1 to 255 of at most three digits.
bool ParsePart(const std::string& text, int& value) {
    if (text.empty() || text.size() > 3) return false;
    int number = 0;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 255) return false;
    value = number;
    return true;
}

}  // namespace

bool ParseUsbfsNode(const std::string& node, int& bus, int& address) {
    const std::size_t last = node.rfind('/');
    // A slash at position 0 leaves no room for a bus part, and `last - 1` below would search from
    // before the start.
    if (last == std::string::npos || last == 0) return false;
    const std::size_t before = node.rfind('/', last - 1);
    if (before == std::string::npos) return false;
    int b = 0, a = 0;
    if (!ParsePart(node.substr(before + 1, last - before - 1), b) ||
        !ParsePart(node.substr(last + 1), a)) {
        return false;
    }
    // Written only once both parts have parsed, so a failed call leaves the caller's values
    // unchanged.
    bus = b;
    address = a;
    return true;
}
