#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "image/BufBin.h"
#include "image/DescriptionFiles.h"
#include "image/FileIo.h"
#include "image/OneFileImage.h"
#include "phonelink/DloadFile.h"

namespace {

enum Part { EBOOT = 0, PDA = 1, PHONE = 2 };

// Result codes of each image: allocation failed, fewer bytes than the header says.
constexpr int kMemoryCode[3] = {ONEFILE_OPEN_ERR_EBOOT_MEMORY, ONEFILE_OPEN_ERR_PDA_MEMORY,
                                ONEFILE_OPEN_ERR_PHONE_MEMORY};
constexpr int kShortCode[3] = {ONEFILE_OPEN_ERR_EBOOT_SHORT, ONEFILE_OPEN_ERR_PDA_SHORT,
                               ONEFILE_OPEN_ERR_PHONE_SHORT};
constexpr const char* kInfoTitle[3] = {"[Eboot Binary File]\r\n", "[Pda Binary File]\r\n",
                                       "[Phone Binary File]\r\n"};

std::string ExtractPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return JoinPath(dir, name);
}

// Reads one image of `size` bytes from the current position. The size is
// checked against what the file holds before the block is allocated.
int ReadImage(int fd, Part part, DWORD size, std::unique_ptr<BYTE[]>& block) {
    const long long left = BytesLeft(fd);
    if (left >= 0 && left < static_cast<long long>(size)) return kShortCode[part];
    block.reset(new (std::nothrow) BYTE[size]);
    if (!block) return kMemoryCode[part];
    const long long got = ReadFull(fd, block.get(), size);
    if (got < 0) return ONEFILE_OPEN_ERR_READ;
    if (got < static_cast<long long>(size)) return kShortCode[part];
    return ONEFILE_OK;
}

// Replaces the file `path` with the block; never the merged image being read.
int Extract(int imageFd, const std::string& path, const BYTE* data, DWORD size) {
    if (IsSameFile(path, imageFd)) return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
    // O_EXCL: the name was just removed; anything there now is not ours to follow.
    CFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out.IsOpen()) return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
    if (WriteFull(out.Get(), data, size) != size) return ONEFILE_OPEN_ERR_EXTRACT_WRITE;
    if (!out.Close()) return ONEFILE_OPEN_ERR_EXTRACT_WRITE;
    return ONEFILE_OK;
}

int Unpack(int fd, const OneFileHeader& header, const OneFileTargets& t,
           const std::string& extractDir, OneFileOpenResult& r) {
    for (Part part : {EBOOT, PDA, PHONE}) {
        const DWORD size = header.dwSize[part];
        std::unique_ptr<BYTE[]> block;
        if (const int rc = ReadImage(fd, part, size, block); rc != ONEFILE_OK) return rc;

        // Only the file-name part of the header's name is used: nothing is
        // written outside the extraction directory.
        const std::string name = OneFileSafeName(header.strName[part]);
        if (name.empty()) return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
        const std::string path = ExtractPath(extractDir, name);
        if (const int rc = Extract(fd, path, block.get(), size); rc != ONEFILE_OK) return rc;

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
                if (!t.phone.Load(path)) return ONEFILE_OPEN_ERR_EXTRACT_CREATE;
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
        return r;
    }
    BYTE raw[ONEFILE_HEADER_SIZE] = {};
    const long long got = ReadFull(in.Get(), raw, sizeof raw);
    if (got < 0) {
        r.nResult = ONEFILE_OPEN_ERR_READ;
        return r;
    }
    // A header cut short has no sizes or names to trust.
    if (got < static_cast<long long>(sizeof raw)) {
        r.nResult = ONEFILE_OPEN_ERR_SHORT_HEADER;
        return r;
    }
    const OneFileHeader header = ParseOneFileHeader(raw);
    if (!header.IsSupported()) {
        r.nResult = ONEFILE_OPEN_ERR_UNSUPPORTED;
        return r;
    }
    r.nResult = Unpack(in.Get(), header, targets, extractDir, r);
    return r;
}
