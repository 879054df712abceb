#pragma once
// The images a station writes, named by their SHA-256: what a results file
// records of every phone, so that a line's records say which images each one
// received. Taken once from the bytes held in memory (what is written), not
// from the files, which may change after they were read.
#include <cstdint>
#include <string>
#include <vector>

struct PhoneSelection;

struct ImageDigest {
    std::string image;  // "EBOOT", "PDA", "PHONE"
    std::uint64_t bytes = 0;
    std::string sha256;  // lower-case hex
};

// The selected images, in the order they are written.
std::vector<ImageDigest> DigestImages(const PhoneSelection& selection);
