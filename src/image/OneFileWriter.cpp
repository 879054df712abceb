#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "image/DescriptionFiles.h"
#include "image/FileIo.h"
#include "image/OneFileImage.h"

namespace {

constexpr unsigned long long kLargestImage = 0xFFFFFFFFull;  // sizes are 32-bit fields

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

// Flushes what was written to the file to its storage; false when that failed.
// A device or pipe that cannot be flushed counts as flushed.
bool Flush(int fd) { return ::fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Writes the completed header over the placeholder, the model tag last: only
// once every other byte is in the file does the output open as a merged image.
// Until then it has no tag, so a make that fails at any step leaves a file that
// is refused as an unsupported format, never one that opens with wrong sizes.
int CompleteHeader(int fd, BYTE* header) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return ONEFILE_ERR_SEEK;
    if (const int rc = WriteHeader(fd, header); rc != ONEFILE_OK) return rc;
    if (!Flush(fd)) return ONEFILE_ERR_WRITE;
    std::memcpy(header, ONEFILE_MODEL, sizeof(ONEFILE_MODEL) - 1);
    if (::lseek(fd, 0, SEEK_SET) != 0) return ONEFILE_ERR_SEEK;
    const ssize_t n = WriteOnce(fd, header, ONEFILE_TAG_SIZE);
    if (n < 0) return ONEFILE_ERR_WRITE;
    if (n != static_cast<ssize_t>(ONEFILE_TAG_SIZE)) return ONEFILE_ERR_WRITE_NOTHING;
    return ONEFILE_OK;
}

void PutName(BYTE* field, const std::string& name) {
    // A name fills at most 259 bytes so that the field keeps its zero end.
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), ONEFILE_NAME_SIZE - 1));
}

}  // namespace

int AppendFile(int outFd, const std::string& dir, const std::string& name, DWORD& copied) {
    copied = 0;
    // Only a regular file is an input (anything else fails as an open), and the
    // output itself cannot be one: it would be read while it grows.
    CFd in = OpenRegularForRead(JoinPath(dir, name));
    if (!in.IsOpen() || SameFile(in.Get(), outFd)) return APPEND_ERR_OPEN;
    const long long length = FileLength(in.Get());
    if (length >= 0 && static_cast<unsigned long long>(length) > kLargestImage) {
        return APPEND_ERR_TOO_LARGE;
    }
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[ONEFILE_COPY_BLOCK]);
    if (!block) return APPEND_ERR_READ;

    unsigned long long total = 0;
    for (;;) {
        const ssize_t got = ReadOnce(in.Get(), block.get(), ONEFILE_COPY_BLOCK);
        if (got < 0) return APPEND_ERR_READ;
        if (got == 0) break;
        total += static_cast<unsigned long long>(got);
        if (total > kLargestImage) return APPEND_ERR_TOO_LARGE;  // an input that grew
        const ssize_t put = WriteOnce(outFd, block.get(), static_cast<std::size_t>(got));
        if (put < 0) return APPEND_ERR_WRITE;
        if (put < got) return APPEND_ERR_SHORT_WRITE;
        copied = static_cast<DWORD>(total);
    }
    if (total == 0) return APPEND_ERR_EMPTY;
    return ONEFILE_OK;
}

int MakeOneFile(const std::string& output, const std::string& dir, const std::string& ebootName,
                const std::string& pdaName, const std::string& phoneName) {
    // The placeholder header carries the names but no model tag yet.
    BYTE header[ONEFILE_HEADER_SIZE] = {};
    const std::string* names[3] = {&ebootName, &pdaName, &phoneName};
    for (int i = 0; i < 3; ++i) PutName(header + ONEFILE_NAME_OFFSET[i], *names[i]);

    CFd out = CreateForWrite(output);
    if (!out.IsOpen()) return ONEFILE_ERR_CREATE;

    int result = WriteHeader(out.Get(), header);
    for (int i = 0; i < 3 && result == ONEFILE_OK; ++i) {
        DWORD copied = 0;
        const int r = AppendFile(out.Get(), dir, *names[i], copied);
        if (r != ONEFILE_OK) {
            result = r - 10 * (i + 1);
        } else {
            PutLe32(header + ONEFILE_SIZE_OFFSET[i], copied);
        }
    }
    if (result == ONEFILE_OK) result = CompleteHeader(out.Get(), header);
    // A close that fails loses written data: the image is not complete.
    if (!out.Close() && result == ONEFILE_OK) result = ONEFILE_ERR_WRITE;
    return result;
}
