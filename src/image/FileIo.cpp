/*
 * Wraps POSIX descriptors in an owner that closes them, and repeats partial transfers until they
 * are whole or stopped by end of file or an error. The create functions hand back a CFd that is
 * not open on failure. The transfer and query functions take a plain descriptor, which stays the
 * caller's to close.
 */
#include "image/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CFd& CFd::operator=(CFd&& other) noexcept {
    // Without this check a self-move would close the very descriptor it is meant to keep.
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

int CFd::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool CFd::Close() {
    if (m_fd < 0) return true;
    const int rc = ::close(m_fd);
    // Forgotten even when close fails: the number may already be reused, and a second close could
    // hit another file.
    m_fd = -1;
    return rc == 0 || errno == EINTR;
}

CFd OpenForRead(const std::string& path) { return CFd(OpenToRead(path)); }

CFd OpenRegularForRead(const std::string& path) { return CFd(OpenRegularToRead(path)); }

CFd CreateForWrite(const std::string& path, mode_t mode) {
    if (path.empty()) return CFd();
    return CFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
}

CFd CreateNewForWrite(const std::string& path, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return CFd();
    }
    return CFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

long long ReadFull(int fd, void* dst, std::size_t len) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::read(fd, out + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // End of file: with 10 bytes wanted and 4 left, the first pass gets 4, the next gets 0,
        // and 4 is returned.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

std::size_t WriteFull(int fd, const void* src, std::size_t len) {
    const auto* in = static_cast<const unsigned char*>(src);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, in + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Nothing taken and no error: stopping here keeps the loop from spinning.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

long long FileLength(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

long long BytesLeft(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return -1;
    // The position may lie past the end: size 100 at position 120 gives 0, not -20.
    return pos >= st.st_size ? 0 : static_cast<long long>(st.st_size - pos);
}

bool SameFile(int a, int b) {
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within one device, so both fields must match.
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool IsSameFile(const std::string& path, int fd) {
    struct stat sp {
    }, sf{};
    // stat follows symbolic links, so a link to the open file counts as that file.
    return ::stat(path.c_str(), &sp) == 0 && ::fstat(fd, &sf) == 0 && sp.st_dev == sf.st_dev &&
           sp.st_ino == sf.st_ino;
}
