#pragma once
// SHA-256 of bytes in memory, fed in pieces: what a results file names an
// image by, so that a line's records show which image each phone received.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CSha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    CSha256();
    void Update(const void* data, std::size_t size);
    // The digest of everything fed; the object is spent afterwards.
    Digest Final();

    // Lower-case hex of a whole digest.
    static std::string Hex(const Digest& digest);
    // The hex digest of `size` bytes at `data`.
    static std::string HexOf(const void* data, std::size_t size);

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;  // bytes fed
};
