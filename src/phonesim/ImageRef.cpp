/*
 * Serves image bytes at any offset from a memory buffer or an open file behind one reference type.
 * Copies of a reference share one Source, so the descriptor closes when the last copy goes; an fd
 * of -1 marks the memory form.
 */
#include "phonesim/ImageRef.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

struct ImageRef::Source {
    std::vector<BYTE> bytes;
    std::string path;
    int fd = -1;
    std::uint64_t size = 0;
    ~Source() {
        if (fd >= 0) ::close(fd);
    }
};

ImageRef ImageRef::FromBytes(std::vector<BYTE> bytes) {
    ImageRef ref;
    ref.m_source = std::make_shared<Source>();
    ref.m_source->size = bytes.size();
    ref.m_source->bytes = std::move(bytes);
    return ref;
}

ImageRef ImageRef::FromFile(const std::string& path, std::string* error) {
    ImageRef ref;
    // Never waits on what it opens: a FIFO or a terminal named as an image is
    // refused below like any file that is not a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = path + ": " + (fd < 0 ? std::strerror(errno) : "not a regular file");
        if (fd >= 0) ::close(fd);
        return ref;
    }
    ref.m_source = std::make_shared<Source>();
    ref.m_source->fd = fd;
    ref.m_source->path = path;
    ref.m_source->size = static_cast<std::uint64_t>(st.st_size);
    return ref;
}

std::uint64_t ImageRef::Size() const { return m_source ? m_source->size : 0; }

std::string ImageRef::Name() const {
    if (!m_source) return "";
    return m_source->fd >= 0 ? m_source->path : "<memory>";
}

bool ImageRef::ReadAt(std::uint64_t offset, BYTE* dst, std::size_t len) const {
    if (len == 0) return true;
    // Zeroed first, so whatever the image does not cover stays 0. With a size of 10, an offset of
    // 8 and a len of 4, two bytes are copied and two stay zero.
    std::memset(dst, 0, len);
    if (!m_source || offset >= m_source->size) return true;
    const std::size_t avail =
        static_cast<std::size_t>(std::min<std::uint64_t>(len, m_source->size - offset));
    if (m_source->fd < 0) {
        std::memcpy(dst, m_source->bytes.data() + offset, avail);
        return true;
    }
    std::size_t done = 0;
    while (done < avail) {
        // pread takes its offset as an argument and leaves the file position alone, so references
        // sharing the descriptor do not disturb each other.
        const ssize_t n =
            ::pread(m_source->fd, dst + done, avail - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // An end of file before avail bytes means the file shrank after it was sized, and counts
        // as a failure like a read error.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
