#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/RaiseRequest.h"

namespace {

// Makes `path` (mode 0700) if missing, then accepts it only when it is a real
// directory (not a symbolic link) owned by this user and closed to others.
bool SafeDirectory(const std::string& path, bool requirePrivate) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if (requirePrivate && (st.st_mode & 077) != 0) return false;
    return true;
}

std::string Hash(const std::string& text) {
    // FNV-1a, 64 bits: a short stable file name for any title.
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

int OpenLockFile(const std::string& path, bool create) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    return ::open(path.c_str(), flags, 0600);
}

// The pid written in the lock file, or 0.
pid_t ReadPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 1 || pid > 0x3FFFFFFF) return 0;
    return static_cast<pid_t>(pid);
}

// The file whose lock a copy holds while it writes a phone, beside its lock file.
std::string WritingPath(const std::string& lockPath) {
    return lockPath.substr(0, lockPath.size() - std::strlen(".lock")) + ".writing";
}

}  // namespace

std::string InstanceLockDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    if (runtime != nullptr && *runtime == '/') {
        base = runtime;
        struct stat st {};
        if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
            return {};
        }
    } else {
        base = "/tmp/orvane-" + std::to_string(::geteuid());
        if (!SafeDirectory(base, true)) return {};
    }
    const std::string directory = base + "/orvane";
    return SafeDirectory(directory, false) ? directory : std::string();
}

std::string LockNameOf(const std::string& text) { return Hash(text); }

std::string InstanceLockPath(const std::string& title) {
    const std::string directory = InstanceLockDirectory();
    return directory.empty() ? std::string() : directory + "/" + Hash(title) + ".lock";
}

OlderCopy EndOlderCopy(const std::string& title) {
    const std::string path = InstanceLockPath(title);
    if (path.empty()) return OlderCopy::None;
    const int fd = OpenLockFile(path, false);
    if (fd < 0) return OlderCopy::None;  // no copy has ever run here
    OlderCopy found = OlderCopy::None;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        const pid_t pid = ReadPid(fd);
        // Held while the old process lives: it cannot begin writing meanwhile.
        // A copy of a build without this file is taken as idle.
        const int writingFd = OpenLockFile(WritingPath(path), true);
        const bool writing = writingFd >= 0 && ::flock(writingFd, LOCK_EX | LOCK_NB) != 0;
        if (pid == 0 || pid == ::getpid()) {
            // nobody to signal
        } else if (writing) {
            if (AskToFront(pid)) found = OlderCopy::Writing;
        } else if (::kill(pid, SIGKILL) == 0) {
            // The lock is free once the old process has ended. The kill cannot
            // be ignored, so this wait ends with it.
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            found = OlderCopy::Ended;
        }
        if (writingFd >= 0) ::close(writingFd);
    }
    ::close(fd);  // also drops the lock taken to look
    return found;
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Hold(const std::string& title) {
    Release();
    const std::string path = InstanceLockPath(title);
    if (path.empty()) return false;
    const int fd = OpenLockFile(path, true);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_writingFd = OpenLockFile(WritingPath(path), true);
    return true;
}

void InstanceLock::Release() {
    if (m_writingFd >= 0) ::close(m_writingFd);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = m_writingFd = -1;
    m_bWriting = false;
}

bool InstanceLock::SetWriting(bool writing) {
    if (writing == m_bWriting) return true;
    if (m_writingFd < 0) {
        m_bWriting = writing;
        return true;
    }
    if (::flock(m_writingFd, writing ? LOCK_EX | LOCK_NB : LOCK_UN) != 0) return false;
    m_bWriting = writing;
    return true;
}
