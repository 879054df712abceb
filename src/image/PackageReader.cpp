#include <unistd.h>

#include <cstring>

#include "image/BufBin.h"
#include "image/FileIo.h"
#include "image/Package.h"
#include "image/PhoneImageLimit.h"
#include "phonelink/DloadFile.h"

PackageTrailer ParsePackageTrailer(const BYTE* raw) {
    PackageTrailer t;
    DWORD* fields[] = {&t.dwMagic,     &t.dwEbootOffset, &t.dwEbootSize,
                       &t.dwPdaOffset, &t.dwPdaSize,     &t.dwBootUpdate,
                       &t.dwEfsClear,  &t.dwPhoneOffset, &t.dwPhoneSize};
    // Nine 4-byte fields fill bytes 0 to 35, so the reserved 52 bytes start at 36 and end at 88.
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = GetLe32(raw + 4 * i);
    std::memcpy(t.reserved.data(), raw + 36, PACKAGE_RESERVED_SIZE);
    return t;
}

void SerializePackageTrailer(const PackageTrailer& t, BYTE* raw) {
    const DWORD fields[] = {t.dwMagic,     t.dwEbootOffset, t.dwEbootSize,
                            t.dwPdaOffset, t.dwPdaSize,     t.dwBootUpdate,
                            t.dwEfsClear,  t.dwPhoneOffset, t.dwPhoneSize};
    for (std::size_t i = 0; i < std::size(fields); ++i) PutLe32(raw + 4 * i, fields[i]);
    std::memcpy(raw + 36, t.reserved.data(), PACKAGE_RESERVED_SIZE);
}

bool ReadPackageTrailer(int fd, PackageTrailer& trailer) {
    const long long length = FileLength(fd);
    // A negative length fails this test too.
    if (length < static_cast<long long>(PACKAGE_TRAILER_SIZE)) return false;
    BYTE raw[PACKAGE_TRAILER_SIZE] = {};
    if (::lseek(fd, length - PACKAGE_TRAILER_SIZE, SEEK_SET) < 0) return false;
    if (ReadFull(fd, raw, sizeof raw) != static_cast<long long>(sizeof raw)) return false;
    // The caller's trailer is overwritten before the magic is checked, so its fields count only
    // when this returns true.
    trailer = ParsePackageTrailer(raw);
    return trailer.dwMagic == PACKAGE_MAGIC;
}

PackageLoadResult LoadPackage(const std::string& path, const PackageTargets& t) {
    PackageLoadResult r;
    // The package is read from a regular file only; anything else carries none.
    CFd file = OpenRegularForRead(path);
    if (!file.IsOpen()) return r;
    if (!ReadPackageTrailer(file.Get(), r.trailer)) return r;
    r.bFound = true;
    const PackageTrailer& tr = r.trailer;

    if (tr.HasEboot()) {
        // The counted load checks the size against the file before allocating.
        if (::lseek(file.Get(), tr.dwEbootOffset, SEEK_SET) < 0 ||
            !t.eboot.LoadEboot(file.Get(), tr.dwEbootSize)) {
            return r;
        }
        r.bEboot = true;
        t.info.pEbootBuf = &t.eboot;
        t.info.dwEbootLen = tr.dwEbootSize;
    } else {
        if (::lseek(file.Get(), tr.dwPdaOffset, SEEK_SET) < 0) return r;
        t.info.pEbootBuf = nullptr;
        t.info.dwEbootLen = 0;
    }
    // PDA and PHONE follow on from the current position; a PHONE image above
    // its limit is not taken, nor the PDA image that comes with it.
    if (!PhoneImageFits(tr.dwPhoneSize)) {
        r.strRefusal = "its PHONE image: " + PhoneTooLargeText(tr.dwPhoneSize);
        return r;
    }
    if (!t.pda.LoadOs(file.Get(), tr.dwPdaSize)) return r;
    if (!t.phone.LoadFromOpenFile(file.Get(), tr.dwPhoneSize)) return r;
    r.bPdaPhone = true;
    t.info.dwOsLen = tr.dwPdaSize;
    t.info.pOsBuf = &t.pda;
    t.info.dwPhoneLen = tr.dwPhoneSize;
    r.bResult = TRUE;
    return r;
}
