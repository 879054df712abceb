#pragma once
// The one-file merged image: an 812-byte header (model tag, then size and name
// of the EBOOT, PDA and PHONE images) followed by the three images back to back.
#include <array>
#include <string>

#include "image/DownloadInfo.h"
#include "platform/Types.h"

class CBufBin;
class CDloadFile;

inline constexpr char ONEFILE_MODEL[] = "QM5 KTR-Z35Q";
inline constexpr DWORD ONEFILE_HEADER_SIZE = 812;
inline constexpr DWORD ONEFILE_TAG_SIZE = 20;
inline constexpr DWORD ONEFILE_NAME_SIZE = 260;
// Field offsets of the header: size then name, for EBOOT, PDA and PHONE.
inline constexpr DWORD ONEFILE_SIZE_OFFSET[3] = {20, 284, 548};
inline constexpr DWORD ONEFILE_NAME_OFFSET[3] = {24, 288, 552};
// What the operator is told about a merged image.
inline constexpr char ONEFILE_MSG_MADE[] = "Make OneFileMergy Success !";
inline constexpr char ONEFILE_MSG_MAKE_ERROR[] = "MakeOneFile Error %d";  // the result code
inline constexpr char ONEFILE_MSG_UNSUPPORTED[] = "This file is Unsupported format !!";

// Bytes copied per read when an input is appended.
inline constexpr std::size_t ONEFILE_COPY_BLOCK = 1u << 20;

// MakeOneFile results for the output file itself; an input's AppendFile code r
// comes back as r - 10 (EBOOT), r - 20 (PDA) or r - 30 (PHONE).
enum : int {
    ONEFILE_OK = 0,
    ONEFILE_ERR_CREATE = -1,
    ONEFILE_ERR_WRITE = -2,
    ONEFILE_ERR_WRITE_NOTHING = -3,
    ONEFILE_ERR_SEEK = -4,
};
// AppendFile results.
enum : int {
    APPEND_ERR_OPEN = -1,
    APPEND_ERR_READ = -2,
    APPEND_ERR_WRITE = -3,
    APPEND_ERR_SHORT_WRITE = -4,
    APPEND_ERR_EMPTY = -5,
    // Larger than its place takes: 4 GiB or more (the header holds 32-bit
    // sizes), or a PHONE image above its limit.
    APPEND_ERR_TOO_LARGE = -6,
};
// OpenOneFileImage results.
enum : int {
    ONEFILE_OPEN_ERR_OPEN = -1,
    ONEFILE_OPEN_ERR_READ = -2,
    ONEFILE_OPEN_ERR_SHORT_HEADER = -3,
    ONEFILE_OPEN_ERR_EBOOT_MEMORY = -4,
    ONEFILE_OPEN_ERR_EBOOT_SHORT = -5,
    ONEFILE_OPEN_ERR_PDA_MEMORY = -6,
    ONEFILE_OPEN_ERR_PDA_SHORT = -7,
    ONEFILE_OPEN_ERR_PHONE_MEMORY = -8,
    ONEFILE_OPEN_ERR_PHONE_SHORT = -9,
    ONEFILE_OPEN_ERR_EXTRACT_CREATE = -10,
    ONEFILE_OPEN_ERR_EXTRACT_WRITE = -11,
    ONEFILE_OPEN_ERR_PHONE_TOO_LARGE = -12,  // above the PHONE limit: nothing is unpacked
    ONEFILE_OPEN_ERR_UNSUPPORTED = -100,
};

// The header's fields as read from a file.
struct OneFileHeader {
    std::string strModel;                // tag up to its first zero byte
    std::array<DWORD, 3> dwSize{};       // EBOOT, PDA, PHONE
    std::array<std::string, 3> strName;  // each up to its first zero byte (at most 260)
    bool IsSupported() const { return strModel == ONEFILE_MODEL; }
};
// Decodes an 812-byte header.
OneFileHeader ParseOneFileHeader(const BYTE* header);
// The file-name part of a header's name: what follows the last '/' or '\\'.
// Empty when that part is empty, "." or "..", which name no file to write.
std::string OneFileSafeName(const std::string& name);

// The six values of the one-file description (section ONEFILE_IMAGE).
struct OneFileDescription {
    int nFileCount = 0;  // read and kept; the writer always writes three images
    std::string strFileDir;
    std::string strEbootName;
    std::string strPdaName;
    std::string strPhoneName;
    std::string strOutputFile;
    // Why no image may be made from it (a description larger than a
    // description may be, a FILE_COUNT beyond its field); empty when usable.
    std::string strError;
};
OneFileDescription ReadOneFileDescription(const std::string& iniPath);

// Copies the file dir/name to the end of `outFd`; `copied` receives the byte count.
int AppendFile(int outFd, const std::string& dir, const std::string& name, DWORD& copied);
// Writes a merged image of dir/eboot, dir/pda and dir/phone to `output`,
// through a temporary file renamed onto it once complete. Nothing is written
// when the output is a directory, FIFO or device (ONEFILE_ERR_CREATE) or one of
// the inputs (that input's open code); a failed make leaves the output path as
// it was: no file, or the one already there, unchanged.
int MakeOneFile(const std::string& output, const std::string& dir, const std::string& ebootName,
                const std::string& pdaName, const std::string& phoneName);

// Where an opened merged image goes: the main window's holders and record.
struct OneFileTargets {
    CBufBin& eboot;
    CBufBin& pda;
    CDloadFile& phone;
    DownloadInfo& info;
};

// What opening a merged image gave, for the main window to show.
struct OneFileOpenResult {
    int nResult = ONEFILE_OPEN_ERR_OPEN;
    // On failure: the file concerned and why, "FILE: reason" (the system's
    // error text where a call failed).
    std::string strFailure;
    // Information texts of the images unpacked (empty for the others).
    std::string strEbootInfo, strPdaInfo, strPhoneInfo;
    // Which write boxes (1050, 1052, 1053) to tick and enable.
    bool bEboot = false, bPda = false, bPhone = false;
};

// Unpacks a merged image: each image goes into its holder and `targets.info`,
// and is written as a file of its header name into `extractDir` (the current
// directory for the main window). Stops at the first failure; images unpacked
// before it stay in their holders.
OneFileOpenResult OpenOneFileImage(const std::string& path, const OneFileTargets& targets,
                                   const std::string& extractDir = ".");
// What a failed open says: "OpenOneFileImage Error <code>: FILE: reason".
std::string OneFileOpenFailureText(const OneFileOpenResult& result);
