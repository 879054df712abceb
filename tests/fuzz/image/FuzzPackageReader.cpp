// The package reader on arbitrary files: any trailer, no huge allocation.
#include "FuzzFiles.h"
#include "image/BufBin.h"
#include "image/Package.h"
#include "phonelink/DloadFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string path = fuzzimage::Input(data, size);
    CBufBin eboot, pda;
    CDloadFile phone;
    DownloadInfo info;
    const PackageLoadResult r = LoadPackage(path, {eboot, pda, phone, info});
    // Checked only for a package that loads: the lengths reported in info must match what the OS
    // buffer and the phone file really hold.
    if (r.bResult && (info.dwOsLen != pda.m_dwLength || phone.GetSize() != info.dwPhoneLen)) {
        __builtin_trap();
    }
    // Tested apart from bResult, so it also holds for a load that yields an EBOOT but fails as a
    // whole.
    if (r.bEboot && eboot.m_dwLength > size) __builtin_trap();
    return 0;
}
