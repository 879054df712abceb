#include "image/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/WritableFile.h"

namespace {

std::string DirOf(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

bool CReplacingFile::Create(const std::string& destination, mode_t mode, OutputMode rule) {
    Abandon();
    OutputTarget target;
    if (!JudgeOutput(destination, target)) return false;
    if (target.bExists && rule == OutputMode::KeepExisting) mode = target.mode;
    return MakeTemp(target.strPath, mode);
}

bool CReplacingFile::CreateInPlaceOf(const std::string& destination, mode_t mode) {
    Abandon();
    if (destination.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return MakeTemp(destination, mode);
}

bool CReplacingFile::MakeTemp(const std::string& destination, mode_t mode) {
    std::string temp = DirOf(destination) + "/.orvane-XXXXXX";
    CFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.IsOpen()) return false;
    if (::fchmod(fd.Get(), mode) != 0) {
        fd.Close();
        ::unlink(temp.c_str());
        return false;
    }
    m_fd = std::move(fd);
    m_strTemp = temp;
    m_strDestination = destination;
    return true;
}

bool CReplacingFile::Commit() {
    if (!m_fd.IsOpen()) return false;
    bool ok = ::fsync(m_fd.Get()) == 0;
    // Close stands first in the expression so that it runs even after a failed fsync.
    ok = m_fd.Close() && ok;
    ok = ok && std::rename(m_strTemp.c_str(), m_strDestination.c_str()) == 0;
    if (!ok) {
        Abandon();
        return false;
    }
    m_strTemp.clear();
    return true;
}

void CReplacingFile::Abandon() {
    m_fd.Close();
    if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
}

mode_t MaskedMode(mode_t mode) {
    // The mask can be read here only by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask;
}
