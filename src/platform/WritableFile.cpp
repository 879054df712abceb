#include "platform/WritableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ReadableFile.h"

namespace {

// The file `path` names: links followed to an existing file, or the path as
// given when nothing is there yet (or it is a link to nothing).
std::string ResolvedPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

}  // namespace

bool JudgeOutput(const std::string& path, OutputTarget& target) {
    target = OutputTarget{};
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    target.strPath = ResolvedPath(path);
    struct stat st {};
    if (::stat(target.strPath.c_str(), &st) != 0) {
        // Nothing there: a new file, if its directory lets one be made.
        if (errno == ENOENT) return true;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (::access(target.strPath.c_str(), W_OK) != 0) return false;
    target.bExists = true;
    target.mode = st.st_mode & 0777;
    return true;
}

int OpenToAppend(const std::string& path, mode_t mode) {
    OutputTarget target;
    if (!JudgeOutput(path, target)) return -1;
    const int fd = ::open(target.strPath.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    // The name may have been given to another file between the look and the open.
    if (fd >= 0 && !IsRegularFile(fd)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}
