/*
 * Checks the hint DownloadModeHint gives for raw USB descriptor bytes. The helpers build a device
 * and a configuration descriptor and append the interfaces of a case; the malformed cases bypass
 * them and pass loose bytes.
 */
#include "devices/UsbDescriptors.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// A device descriptor and a configuration with the interfaces given.
Bytes WithInterfaces(const std::vector<Bytes>& interfaces) {
    const auto count = static_cast<unsigned char>(interfaces.size());
    // An 18-byte device descriptor, then a 9-byte configuration descriptor whose total length
    // field stays 0. The cases that expect a hint therefore need a parser that does not stop at
    // that total.
    Bytes bytes = {18, 1, 0,    2,    0,    0,    0, 64, 0xe8, 0x04, 0x34, 0x12, 0, 1,
                   0,  0, 0,    1,    9,    2,    0, 0,  count, 1,   0,    0x80, 0xfa};
    for (const Bytes& interface : interfaces) bytes.insert(bytes.end(), interface.begin(), interface.end());
    return bytes;
}

// An interface descriptor: number, endpoints, class, subclass.
Bytes Interface(unsigned char number, unsigned char endpoints, unsigned char cls,
                unsigned char subclass) {
    return {9, 4, number, 0, endpoints, cls, subclass, 0, 0};
}

TEST(DownloadModeHint, VendorBulkInterfacesAndCdcAcmFunctionsMayBePhones) {
    // A descriptor of length 0 would hold a walk by length in place forever, and the cut one
    // claims 9 bytes but has 6; both must end with no hint.
    const struct {
        const char* what;
        Bytes descriptors;
        const char* hint;
    } cases[] = {
        {"a vendor-specific interface with bulk endpoints",
         WithInterfaces({Interface(0, 2, 0xff, 0)}), "vendor-specific bulk interface"},
        {"a CDC-ACM pair", WithInterfaces({Interface(0, 1, 0x02, 0x02), Interface(1, 2, 0x0a, 0)}),
         "CDC-ACM function"},
        {"a mouse", WithInterfaces({Interface(0, 1, 0x03, 0x01)}), ""},
        {"a vendor-specific interface without endpoints", WithInterfaces({Interface(0, 0, 0xff, 0)}),
         ""},
        {"nothing", {}, ""},
        {"a descriptor of length 0", {0, 4, 0, 0, 2, 0xff, 0, 0, 0}, ""},
        {"an interface cut short", {9, 4, 0, 0, 2, 0xff}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadModeHint(c.descriptors), c.hint) << c.what;
}

}  // namespace
