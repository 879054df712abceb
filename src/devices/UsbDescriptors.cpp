/*
 * Walks a chain of USB descriptors by their length bytes and judges the device by its interface
 * descriptors.
 */
#include "devices/UsbDescriptors.h"

namespace {

constexpr unsigned char kInterfaceDescriptor = 0x04;
constexpr std::size_t kInterfaceDescriptorSize = 9;
constexpr unsigned char kVendorSpecificClass = 0xff;
constexpr unsigned char kCommunicationsClass = 0x02;
constexpr unsigned char kAcmSubclass = 0x02;

}  // namespace

std::string DownloadModeHint(const std::vector<unsigned char>& descriptors) {
    std::string hint;
    std::size_t at = 0;
    // Two bytes must remain, for the length and the type.
    while (at + 2 <= descriptors.size()) {
        const std::size_t length = descriptors[at];
        // A zero length would never move on; a length past the end is cut short.
        if (length < 2 || at + length > descriptors.size()) break;
        if (descriptors[at + 1] == kInterfaceDescriptor && length >= kInterfaceDescriptorSize) {
            const unsigned char endpoints = descriptors[at + 4];
            const unsigned char interfaceClass = descriptors[at + 5];
            const unsigned char subclass = descriptors[at + 6];
            // A vendor-specific match ends the walk, so it wins over a CDC-ACM one wherever the
            // two stand.
            if (interfaceClass == kVendorSpecificClass && endpoints >= 2) {
                return "vendor-specific bulk interface";
            }
            if (interfaceClass == kCommunicationsClass && subclass == kAcmSubclass) {
                // Kept while the walk goes on, as a later interface may still be vendor-specific.
                hint = "CDC-ACM function";
            }
        }
        at += length;
    }
    return hint;
}
