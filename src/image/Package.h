#pragma once
// The image package a user upgrader carries behind its own code: the EBOOT,
// PDA and PHONE images back to back, then an 88-byte trailer that says where
// they lie and which phone options apply. The reader seeks only to the first
// image it loads and reads on sequentially; the trailer is the file's last 88 bytes.
#include <array>
#include <string>

#include "image/DownloadInfo.h"
#include "platform/Types.h"

class CBufBin;
class CDloadFile;

inline constexpr DWORD PACKAGE_TRAILER_SIZE = 88;
inline constexpr DWORD PACKAGE_MAGIC = 0x514D4449;  // "IDMQ" in file order
inline constexpr DWORD PACKAGE_RESERVED_SIZE = 52;

struct PackageTrailer {
    DWORD dwMagic = 0;
    DWORD dwEbootOffset = 0;  // 0: no EBOOT image
    DWORD dwEbootSize = 0;    // 0: no EBOOT image
    DWORD dwPdaOffset = 0;    // used only when there is no EBOOT image
    DWORD dwPdaSize = 0;
    DWORD dwBootUpdate = 0;   // phone boot-loader update option
    DWORD dwEfsClear = 0;     // phone EFS clear option (acted on when 1)
    DWORD dwPhoneOffset = 0;  // informative; the reader does not use it
    DWORD dwPhoneSize = 0;
    std::array<BYTE, PACKAGE_RESERVED_SIZE> reserved{};

    bool HasEboot() const { return dwEbootOffset != 0 && dwEbootSize != 0; }
};

PackageTrailer ParsePackageTrailer(const BYTE* raw);
void SerializePackageTrailer(const PackageTrailer& trailer, BYTE* raw);
// Reads the last 88 bytes of the open file. False when the file is shorter or
// they do not begin with the magic.
bool ReadPackageTrailer(int fd, PackageTrailer& trailer);

// Where a package's images go: the upgrader window's holders and record.
struct PackageTargets {
    CBufBin& eboot;
    CBufBin& pda;
    CDloadFile& phone;
    DownloadInfo& info;
};

struct PackageLoadResult {
    BOOL bResult = FALSE;    // every image the trailer announces was loaded
    bool bFound = false;     // the file ends with a package trailer
    bool bEboot = false;     // the EBOOT image was loaded and is selected
    bool bPdaPhone = false;  // the PDA and PHONE images were loaded
    std::string
        strRefusal;  // why a package found was not taken, where it says more than a short file
    PackageTrailer trailer;  // valid when bFound
};

// Loads the package at the end of the file `path` (the upgrader passes its own
// executable, /proc/self/exe). Fills `targets.info` for what was loaded; the
// window takes its selection flags and options from the result.
PackageLoadResult LoadPackage(const std::string& path, const PackageTargets& targets);

// What a package is built from; `eboot` may be empty for a package without one.
struct PackageSources {
    std::string upgrader;
    std::string eboot;
    std::string pda;
    std::string phone;
    DWORD dwBootUpdate = 0;
    DWORD dwEfsClear = 0;
};

struct PackResult {
    bool bOk = false;
    std::string strError;    // why nothing was written
    PackageTrailer trailer;  // the trailer written, when bOk
};

// Writes upgrader + images + trailer to `output` (mode 0755 less the umask).
// The output appears whole or not at all; an existing file is replaced only on success.
PackResult WritePackage(const PackageSources& sources, const std::string& output);
