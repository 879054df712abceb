#include "station/StationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/InstanceLock.h"

namespace {

// The directory every user's stations share.
constexpr char kSharedLockDir[] = "/run/lock";

// The bus as one name for every spelling of its directory.
std::string CanonicalBus(const std::string& bus) {
    char* real = ::realpath(bus.c_str(), nullptr);
    if (real == nullptr) return bus;
    std::string canonical = real;
    std::free(real);
    return canonical;
}

bool SharedDirUsable() {
    struct stat st {};
    // Sticky and open to all: no user can remove another's lock file.
    return ::lstat(kSharedLockDir, &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & S_ISVTX) != 0 && ::access(kSharedLockDir, W_OK) == 0;
}

// Opens the lock file, never through a link. An existing file is opened
// without O_CREAT (in a sticky directory the kernel may refuse O_CREAT on
// another user's file); a missing one is made readable and lockable by all.
int OpenLockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    return fd;
}

}  // namespace

CStationLock::~CStationLock() {
    if (m_fd >= 0) ::close(m_fd);
}

CStationLock::Result CStationLock::Hold(const std::string& bus) {
    const std::string name = "orvane-station-" + LockNameOf(CanonicalBus(bus)) + ".lock";
    const std::string dir = SharedDirUsable() ? std::string(kSharedLockDir) : InstanceLockDirectory();
    m_path = dir.empty() ? std::string() : dir + "/" + name;
    if (m_path.empty()) return Result::Unavailable;
    const int fd = OpenLockFile(m_path);
    if (fd < 0) return Result::Unavailable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool other = errno == EWOULDBLOCK;
        ::close(fd);
        return other ? Result::HeldByOther : Result::Unavailable;
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    return Result::Held;
}
