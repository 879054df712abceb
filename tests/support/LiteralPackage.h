#pragma once
// A user upgrader's file carrying a package, written out byte by byte rather
// than built with the code's layout constants, so that it pins the layout: 48
// program bytes, the EBOOT (3 bytes), PDA (5) and PHONE (7) images back to
// back, then the 88-byte trailer with a distinct value in every field.
#include <vector>

namespace literalpackage {

inline constexpr unsigned kEbootOffset = 0x30, kEbootSize = 3;
inline constexpr unsigned kPdaOffset = 0x33, kPdaSize = 5;
inline constexpr unsigned kBootUpdate = 0x04030201;  // nonzero: the update is on
inline constexpr unsigned kEfsClear = 1;             // the one value the phone phase acts on
inline constexpr unsigned kPhoneOffset = 0x38, kPhoneSize = 7;

inline const std::vector<unsigned char> kEboot = {0xE1, 0xE2, 0xE3};
inline const std::vector<unsigned char> kPda = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
inline const std::vector<unsigned char> kPhone = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};

// The 88-byte trailer, field by field (all numbers little-endian).
inline const std::vector<unsigned char> kTrailer = {
    'I', 'D', 'M', 'Q',      // 0: magic
    0x30, 0x00, 0x00, 0x00,  // 4: EBOOT offset
    0x03, 0x00, 0x00, 0x00,  // 8: EBOOT size
    0x33, 0x00, 0x00, 0x00,  // 12: PDA offset (read only without an EBOOT image)
    0x05, 0x00, 0x00, 0x00,  // 16: PDA size
    0x01, 0x02, 0x03, 0x04,  // 20: boot-loader update
    0x01, 0x00, 0x00, 0x00,  // 24: EFS clear
    0x38, 0x00, 0x00, 0x00,  // 28: PHONE offset (never read)
    0x07, 0x00, 0x00, 0x00,  // 32: PHONE size
    // 36: 52 reserved bytes, ignored by the reader
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC,  //
    0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,  //
    0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,  //
    0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3,  //
};

// The whole file: program, images, trailer.
inline std::vector<unsigned char> File() {
    std::vector<unsigned char> f(kEbootOffset, 0x90);
    for (const auto* part : {&kEboot, &kPda, &kPhone, &kTrailer}) {
        f.insert(f.end(), part->begin(), part->end());
    }
    return f;
}

}  // namespace literalpackage
