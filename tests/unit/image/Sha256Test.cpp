// SHA-256 against the published test vectors, whole and fed in pieces that
// cross the 64-byte blocks and the padding's boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/Sha256.h"

namespace {

// The digest is lower-case hex, and the message is a std::string so that it carries its own
// length.
struct Vector {
    std::string message;
    const char* digest;
};

// Padding adds at least nine bytes, a marker and an eight-byte length: 55 + 9 fills one 64-byte
// block exactly, 56 + 9 spills into a second, and a 64-byte message is followed by a block of
// padding alone.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
     "opqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    // 55 and 56 bytes: the length fits the last block, or needs one more.
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
};

TEST(Sha256, KnownVectorsWhole) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(CSha256::HexOf(v.message.data(), v.message.size()), v.digest)
            << v.message.size() << " bytes";
    }
}

TEST(Sha256, KnownVectorsInPieces) {
    // Pieces of 63 shift against the block boundary with each call, 64 meets it exactly, and 1031
    // covers sixteen blocks and leaves 7 bytes over.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64}, std::size_t{1031}}) {
        for (const Vector& v : kVectors) {
            // A new object for each message keeps state from the one before out of the digest.
            CSha256 sha;
            for (std::size_t at = 0; at < v.message.size(); at += piece) {
                // The last piece may be short: 64 bytes in pieces of 63 end with a single byte.
                sha.Update(v.message.data() + at, std::min(piece, v.message.size() - at));
            }
            EXPECT_EQ(CSha256::Hex(sha.Final()), v.digest)
                << v.message.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
