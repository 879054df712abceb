#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "image/DescriptionFiles.h"
#include "image/FileIo.h"
#include "image/OneFileImage.h"
#include "image/PhoneImageLimit.h"
#include "image/ReplacingFile.h"

namespace {

constexpr unsigned long long kLargestImage = 0xFFFFFFFFull;  // sizes are 32-bit fields
constexpr mode_t kNewFileMode = 0644;

ssize_t ReadOnce(int fd, void* dst, std::size_t len) {
    for (;;) {
        const ssize_t n = ::read(fd, dst, len);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t WriteOnce(int fd, const void* src, std::size_t len) {
    for (;;) {
        const ssize_t n = ::write(fd, src, len);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Writes the header; 0, or the header write codes.
int WriteHeader(int fd, const BYTE* header) {
    const ssize_t n = WriteOnce(fd, header, ONEFILE_HEADER_SIZE);
    if (n < 0) return ONEFILE_ERR_WRITE;
    // A header that did not go out whole is as unusable as one not written.
    if (n != static_cast<ssize_t>(ONEFILE_HEADER_SIZE)) return ONEFILE_ERR_WRITE_NOTHING;
    return ONEFILE_OK;
}

// Writes the completed header over the placeholder.
int CompleteHeader(int fd, const BYTE* header) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return ONEFILE_ERR_SEEK;
    return WriteHeader(fd, header);
}

void PutName(BYTE* field, const std::string& name) {
    // A name fills at most 259 bytes so that the field keeps its zero end.
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), ONEFILE_NAME_SIZE - 1));
}

// The largest input of each place in the image: every size field is 32-bit,
// and the PHONE image has its own limit.
constexpr unsigned long long kLargestInput[3] = {kLargestImage, kLargestImage, PHONE_SIZE_LIMIT};

// Opens the input dir/name: only a regular file is an input (anything else
// fails as an open), and one larger than `largest` does not fit its place.
int OpenInput(const std::string& dir, const std::string& name, unsigned long long largest,
              CFd& in) {
    in = OpenRegularForRead(JoinPath(dir, name));
    if (!in.IsOpen()) return APPEND_ERR_OPEN;
    const long long length = FileLength(in.Get());
    if (length >= 0 && static_cast<unsigned long long>(length) > largest) {
        return APPEND_ERR_TOO_LARGE;
    }
    return ONEFILE_OK;
}

// Copies the open input from its current position to the end of `outFd`.
int CopyInput(int outFd, int inFd, unsigned long long largest, DWORD& copied) {
    copied = 0;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[ONEFILE_COPY_BLOCK]);
    if (!block) return APPEND_ERR_READ;

    unsigned long long total = 0;
    for (;;) {
        const ssize_t got = ReadOnce(inFd, block.get(), ONEFILE_COPY_BLOCK);
        if (got < 0) return APPEND_ERR_READ;
        if (got == 0) break;
        total += static_cast<unsigned long long>(got);
        if (total > largest) return APPEND_ERR_TOO_LARGE;  // an input that grew
        const ssize_t put = WriteOnce(outFd, block.get(), static_cast<std::size_t>(got));
        if (put < 0) return APPEND_ERR_WRITE;
        if (put < got) return APPEND_ERR_SHORT_WRITE;
        copied = static_cast<DWORD>(total);
    }
    if (total == 0) return APPEND_ERR_EMPTY;
    return ONEFILE_OK;
}

}  // namespace

int AppendFile(int outFd, const std::string& dir, const std::string& name, DWORD& copied) {
    copied = 0;
    CFd in;
    if (const int rc = OpenInput(dir, name, kLargestImage, in); rc != ONEFILE_OK) return rc;
    // The output itself cannot be an input: it would be read while it grows.
    if (SameFile(in.Get(), outFd)) return APPEND_ERR_OPEN;
    return CopyInput(outFd, in.Get(), kLargestImage, copied);
}

int MakeOneFile(const std::string& output, const std::string& dir, const std::string& ebootName,
                const std::string& pdaName, const std::string& phoneName) {
    // The placeholder header carries the names; the sizes follow the copies.
    BYTE header[ONEFILE_HEADER_SIZE] = {};
    std::memcpy(header, ONEFILE_MODEL, sizeof(ONEFILE_MODEL) - 1);
    const std::string* names[3] = {&ebootName, &pdaName, &phoneName};
    for (int i = 0; i < 3; ++i) PutName(header + ONEFILE_NAME_OFFSET[i], *names[i]);

    // Written under a temporary name beside the output and renamed onto it once
    // complete: a failed make leaves a file already there as it was. A
    // directory, FIFO or device named as the output is refused at once.
    CReplacingFile out;
    if (!out.Create(output, MaskedMode(kNewFileMode))) return ONEFILE_ERR_CREATE;

    // Every input is opened before anything is written, and none may be the
    // output: the make would replace the image it reads.
    CFd inputs[3];
    for (int i = 0; i < 3; ++i) {
        int rc = OpenInput(dir, *names[i], kLargestInput[i], inputs[i]);
        if (rc == ONEFILE_OK && IsSameFile(out.Destination(), inputs[i].Get())) {
            rc = APPEND_ERR_OPEN;
        }
        if (rc != ONEFILE_OK) return rc - 10 * (i + 1);
    }

    int result = WriteHeader(out.Get(), header);
    for (int i = 0; i < 3 && result == ONEFILE_OK; ++i) {
        DWORD copied = 0;
        const int r = CopyInput(out.Get(), inputs[i].Get(), kLargestInput[i], copied);
        if (r != ONEFILE_OK) {
            result = r - 10 * (i + 1);
        } else {
            PutLe32(header + ONEFILE_SIZE_OFFSET[i], copied);
        }
    }
    if (result == ONEFILE_OK) result = CompleteHeader(out.Get(), header);
    // A flush, close or rename that fails loses the image: it is not complete.
    if (result == ONEFILE_OK && !out.Commit()) result = ONEFILE_ERR_WRITE;
    return result;
}
