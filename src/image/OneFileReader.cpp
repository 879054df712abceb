#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "image/BufBin.h"
#include "image/DescriptionFiles.h"
#include "image/FileIo.h"
#include "image/OneFileImage.h"
#include "image/PhoneImageLimit.h"
#include "image/ReplacingFile.h"
#include "phonelink/DloadFile.h"

namespace {

enum Part { EBOOT = 0, PDA = 1, PHONE = 2 };

constexpr mode_t kExtractMode = 0644;

// Result codes of each image: allocation failed, fewer bytes than the header says.
constexpr int kMemoryCode[3] = {ONEFILE_OPEN_ERR_EBOOT_MEMORY, ONEFILE_OPEN_ERR_PDA_MEMORY,
                                ONEFILE_OPEN_ERR_PHONE_MEMORY};
constexpr int kShortCode[3] = {ONEFILE_OPEN_ERR_EBOOT_SHORT, ONEFILE_OPEN_ERR_PDA_SHORT,
                               ONEFILE_OPEN_ERR_PHONE_SHORT};
constexpr const char* kPartName[3] = {"EBOOT", "PDA", "PHONE"};
constexpr const char* kInfoTitle[3] = {"[Eboot Binary File]\r\n", "[Pda Binary File]\r\n",
                                       "[Phone Binary File]\r\n"};

// "FILE: the system's error text" for the call that just failed.
// OpenRegularToRead refuses anything but a regular file with EINVAL.
std::string SystemFailure(const std::string& file) { return file + ": " + std::strerror(errno); }
std::string OpenFailure(const std::string& file) {
    return errno == EINVAL ? file + ": not a regular file" : SystemFailure(file);
}

std::string ExtractPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return JoinPath(dir, name);
}

// Reads one image of `size` bytes from the current position. The size is
// checked against what the file holds before the block is allocated.
// `why` says what went wrong, naming the merged image `path`.
int ReadImage(int fd, const std::string& path, Part part, DWORD size,
              std::unique_ptr<BYTE[]>& block, std::string& why) {
    const std::string shortText = path + ": the header promises " + std::to_string(size) + " " +
                                  kPartName[part] + " bytes, more than the file holds";
    const long long left = BytesLeft(fd);
    if (left >= 0 && left < static_cast<long long>(size)) {
        why = shortText;
        return kShortCode[part];
    }
    block.reset(new (std::nothrow) BYTE[size]);
    if (!block) {
        why = path + ": no memory for its " + std::to_string(size) + "-byte " + kPartName[part] +
              " image";
        return kMemoryCode[part];
    }
    const long long got = ReadFull(fd, block.get(), size);
    if (got < 0) {
        why = SystemFailure(path);
        return ONEFILE_OPEN_ERR_READ;
    }
    if (got < static_cast<long long>(size)) {
        why = shortText;
        return kShortCode[part];
    }
    return ONEFILE_OK;
}

// Replaces the file `path` with the block; never the merged image being read.
// The block is written under a temporary name and renamed into place, so a
// file already there is replaced only by the whole image (a full disk leaves
// it as it was), and a link there is replaced, never followed out of the
// folder. `why` names the file written and what went wrong.
int Extract(int imageFd, const std::string& path, const BYTE* data, DWORD size, std::string& why) {
    if (IsSameFile(path, imageFd)) {
        why = path + ": is the merged image being read";
        return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
    }
    CReplacingFile out;
    if (!out.CreateInPlaceOf(path, MaskedMode(kExtractMode))) {
        why = SystemFailure(path);
        return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
    }
    if (WriteFull(out.Get(), data, size) != size || !out.Commit()) {
        why = SystemFailure(path);
        return ONEFILE_OPEN_ERR_EXTRACT_WRITE;
    }
    return ONEFILE_OK;
}

int Unpack(int fd, const std::string& imagePath, const OneFileHeader& header,
           const OneFileTargets& t, const std::string& extractDir, OneFileOpenResult& r) {
    for (Part part : {EBOOT, PDA, PHONE}) {
        const DWORD size = header.dwSize[part];
        std::unique_ptr<BYTE[]> block;
        if (const int rc = ReadImage(fd, imagePath, part, size, block, r.strFailure);
            rc != ONEFILE_OK)
            return rc;

        // Only the file-name part of the header's name is used: nothing is
        // written outside the extraction directory.
        const std::string name = OneFileSafeName(header.strName[part]);
        if (name.empty()) {
            r.strFailure = imagePath + ": the header's " + kPartName[part] +
                           " name is no file name (\"" + header.strName[part] + "\")";
            return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
        }
        const std::string path = ExtractPath(extractDir, name);
        if (const int rc = Extract(fd, path, block.get(), size, r.strFailure); rc != ONEFILE_OK)
            return rc;

        const std::string info = kInfoTitle[part] + name + "\r\n";
        switch (part) {
            case EBOOT:
                if (!t.eboot.SetEboot(block.get(), size)) return kMemoryCode[part];
                r.strEbootInfo = info;
                r.bEboot = true;
                t.info.dwEbootLen = size;
                t.info.pEbootBuf = &t.eboot;
                break;
            case PDA:
                if (!t.pda.SetOs(block.get(), size)) return kMemoryCode[part];
                r.strPdaInfo = info;
                r.bPda = true;
                t.info.dwOsLen = size;
                t.info.pOsBuf = &t.pda;
                break;
            case PHONE:
                t.info.dwPhoneLen = size;
                // The PHONE image is served from its extracted file.
                if (!t.phone.Load(path)) {
                    r.strFailure = path + ": the extracted PHONE image could not be loaded";
                    return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
                }
                if (!t.phone.BuildBlocks()) return kMemoryCode[part];
                r.strPhoneInfo = info;
                r.bPhone = true;
                break;
        }
    }
    return ONEFILE_OK;
}

}  // namespace

OneFileOpenResult OpenOneFileImage(const std::string& path, const OneFileTargets& targets,
                                   const std::string& extractDir) {
    OneFileOpenResult r;
    // A directory, a FIFO or a device is no merged image: it fails as an open.
    CFd in = OpenRegularForRead(path);
    if (!in.IsOpen()) {
        r.nResult = ONEFILE_OPEN_ERR_OPEN;
        r.strFailure = OpenFailure(path);
        return r;
    }
    BYTE raw[ONEFILE_HEADER_SIZE] = {};
    const long long got = ReadFull(in.Get(), raw, sizeof raw);
    if (got < 0) {
        r.nResult = ONEFILE_OPEN_ERR_READ;
        r.strFailure = SystemFailure(path);
        return r;
    }
    // A header cut short has no sizes or names to trust.
    if (got < static_cast<long long>(sizeof raw)) {
        r.nResult = ONEFILE_OPEN_ERR_SHORT_HEADER;
        r.strFailure = path + ": " + std::to_string(got) + " bytes, shorter than the " +
                       std::to_string(ONEFILE_HEADER_SIZE) + "-byte header";
        return r;
    }
    const OneFileHeader header = ParseOneFileHeader(raw);
    if (!header.IsSupported()) {
        r.nResult = ONEFILE_OPEN_ERR_UNSUPPORTED;
        r.strFailure = path + ": no model tag \"" + std::string(ONEFILE_MODEL) + "\"";
        return r;
    }
    // A PHONE image above its limit is refused before anything is unpacked.
    if (!PhoneImageFits(header.dwSize[PHONE])) {
        r.nResult = ONEFILE_OPEN_ERR_PHONE_TOO_LARGE;
        r.strFailure = path + ": its PHONE image: " + PhoneTooLargeText(header.dwSize[PHONE]);
        return r;
    }
    r.nResult = Unpack(in.Get(), path, header, targets, extractDir, r);
    return r;
}

std::string OneFileOpenFailureText(const OneFileOpenResult& result) {
    std::string text = "OpenOneFileImage Error " + std::to_string(result.nResult);
    if (!result.strFailure.empty()) text += ": " + result.strFailure;
    return text;
}
