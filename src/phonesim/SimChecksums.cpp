/*
 * Computes two reflected CRCs over byte buffers: the 16-bit one shifts through each bit, the
 * 32-bit one looks up each byte in a 256-entry table built on the first call.
 */
#include "phonesim/SimChecksums.h"

#include <array>

WORD SimFcs16(const BYTE* data, std::size_t len) {
    WORD fcs = 0xFFFF;
    for (std::size_t i = 0; i < len; ++i) {
        fcs ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            fcs = (fcs & 1) ? static_cast<WORD>((fcs >> 1) ^ 0x8408) : static_cast<WORD>(fcs >> 1);
        }
    }
    return static_cast<WORD>(fcs ^ 0xFFFF);
}

namespace {

std::array<std::uint32_t, 256> MakeCrc32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

std::uint32_t SimCrc32(const BYTE* data, std::size_t len, std::uint32_t previous) {
    static const std::array<std::uint32_t, 256> table = MakeCrc32Table();
    // Undoes the final inversion of the previous result, so chained calls equal one call over the
    // joined bytes; 0 gives 0xFFFFFFFF.
    std::uint32_t c = previous ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < len; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
