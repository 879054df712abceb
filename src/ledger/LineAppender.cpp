#include "ledger/LineAppender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "image/FileIo.h"

namespace {

// The file's last byte is not a line end (an empty file ends in none). A file
// opened to append only is read through a descriptor of its own.
bool LastByteIsNoLineEnd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    CFd reader(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    char last = '\n';
    // Not readable: taken as a fragment, so that a line never continues one.
    if (!reader.IsOpen()) return true;
    return ::pread(reader.Get(), &last, 1, st.st_size - 1) != 1 || last != '\n';
}

}  // namespace

CLineAppender::CLineAppender(int fd) : m_fd(fd), m_fragment(fd >= 0 && LastByteIsNoLineEnd(fd)) {}

bool CLineAppender::Append(std::string_view line) {
    struct stat before {};
    if (::fstat(m_fd, &before) != 0) return false;
    std::string text;
    text.reserve(line.size() + 2);
    if (m_fragment) text += '\n';
    text.append(line);
    text += '\n';
    // One write of the whole line (O_APPEND: it lands whole at the end), then
    // the data to the disk before anything else of the phone is said.
    if (WriteFull(m_fd, text.data(), text.size()) == text.size() && ::fsync(m_fd) == 0) {
        m_fragment = false;
        return true;
    }
    const int error = errno != 0 ? errno : EIO;
    // What went in of the line goes again: the file holds whole lines only.
    // Should that fail too, the next line starts on a line of its own.
    if (::ftruncate(m_fd, before.st_size) != 0) m_fragment = true;
    errno = error;
    return false;
}
