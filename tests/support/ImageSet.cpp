/*
 * Builds three patterned images and describes them to both sides of a download, as files for the
 * host and as expected bytes for the virtual phone. WriteTo has to run before the files named by
 * PackageIn are read.
 */
#include "support/ImageSet.h"

#include "support/Files.h"
#include "support/Pattern.h"

ImageSet::ImageSet(std::size_t ebootSize, std::size_t osSize, std::size_t phoneSize)
    : eboot(Pattern(ebootSize, 1)), os(Pattern(osSize, 2)), phone(Pattern(phoneSize, 3)) {}

bool ImageSet::WriteTo(const std::string& dir) const {
    const bool e = WriteBytes(dir + "/e.nb0", eboot);
    const bool p = WriteBytes(dir + "/p.bin", os);
    const bool m = WriteBytes(dir + "/m.bin", phone);
    // All three writes are tried even when an earlier one fails.
    return e && p && m;
}

PackageSources ImageSet::PackageIn(const std::string& dir, const std::string& upgrader) {
    PackageSources src;
    src.upgrader = dir + "/" + upgrader;
    src.eboot = dir + "/e.nb0";
    // The os image travels as p.bin and becomes the pda source, matching the name WriteTo uses.
    src.pda = dir + "/p.bin";
    src.phone = dir + "/m.bin";
    return src;
}

PhoneSimConfig ImageSet::Phone(const std::string& busDir, bool withEboot, bool withOs,
                               bool withPhone) const {
    PhoneSimConfig cfg;
    cfg.busDir = busDir;
    // An image not chosen keeps the configuration's default.
    if (withEboot) cfg.ebootImage = ImageRef::FromBytes(eboot);
    if (withOs) cfg.osImage = ImageRef::FromBytes(os);
    if (withPhone) cfg.phoneImage = ImageRef::FromBytes(phone);
    return cfg;
}
