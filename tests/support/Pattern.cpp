/*
 * Fills a buffer from a seeded linear congruential generator.
 */
#include "support/Pattern.h"

std::vector<unsigned char> Pattern(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken, since the low bits of this generator repeat with short periods.
        b = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}
