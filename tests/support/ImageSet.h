#pragma once
// The three images of a download as a test gives them to the host (as files)
// and to the virtual phone (as what it expects to receive), each its own pattern.
#include <cstddef>
#include <string>
#include <vector>

#include "image/Package.h"
#include "phonesim/PhoneSim.h"

struct ImageSet {
    ImageSet(std::size_t ebootSize, std::size_t osSize, std::size_t phoneSize);

    // Writes them into `dir` as e.nb0, p.bin and m.bin; false when one could not be written.
    bool WriteTo(const std::string& dir) const;
    // Package sources: the program file `upgrader` in `dir` carrying the files WriteTo wrote.
    static PackageSources PackageIn(const std::string& dir, const std::string& upgrader);
    // A virtual phone on `busDir` that expects the images chosen.
    PhoneSimConfig Phone(const std::string& busDir, bool withEboot = true, bool withOs = true,
                         bool withPhone = true) const;

    std::vector<unsigned char> eboot, os, phone;
};
