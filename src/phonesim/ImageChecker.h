#pragma once
// Compares an image arriving piece by piece with the image the phone expects,
// keeping only a running position, a CRC-32 and the first difference.
#include <cstdint>
#include <string>
#include <vector>

#include "phonesim/ImageRef.h"
#include "phonesim/PhoneSimReport.h"

class ImageChecker {
public:
    explicit ImageChecker(ImageRef expected = {}) : m_expected(std::move(expected)) {}
    void Feed(const BYTE* data, std::size_t len);
    std::uint64_t Received() const { return m_received; }
    std::uint32_t Crc32() const { return m_crc; }
    bool Checked() const { return !m_expected.Empty(); }
    // "<name>": passed when every expected byte arrived, in order, and nothing more.
    SimCheck Verdict(const std::string& name) const;

private:
    ImageRef m_expected;
    std::uint64_t m_received = 0;
    std::uint32_t m_crc = 0;
    bool m_differs = false;
    std::uint64_t m_firstDifference = 0;
    std::vector<BYTE> m_buffer;
};
