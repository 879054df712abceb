#include "platform/ProcScan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

namespace {

// Longest pid the kernel gives (pid_max is at most 2^22).
constexpr std::size_t kMaxPidDigits = 9;

bool IsNumber(const char* name) {
    if (*name == '\0' || std::strlen(name) > kMaxPidDigits) return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    return std::string(target, static_cast<std::size_t>(n));
}

std::string CommandOf(const std::string& procRoot, const std::string& pid) {
    std::ifstream in(procRoot + "/" + pid + "/comm");
    std::string command;
    std::getline(in, command);
    return command;
}

// A file as the kernel knows it: the device holding it and its inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The file `path` leads to (links followed); none when it cannot be looked at.
std::optional<FileId> IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Whether the descriptor link `fdLink` leads to `node`: by its text, or, as the
// same file reached under another name (through a link to the node, or where
// the node is itself a link), by device and inode. Sockets, pipes and
// other descriptors without a path are never the node and are not looked at.
bool LeadsTo(const std::string& fdLink, const std::string& node,
             const std::optional<FileId>& nodeId) {
    const std::string target = LinkTarget(fdLink);
    if (target == node) return true;
    return nodeId && !target.empty() && target.front() == '/' && IdOf(fdLink) == nodeId;
}

bool Holds(const std::string& fdDirectory, const std::string& node,
           const std::optional<FileId>& nodeId) {
    DIR* dir = ::opendir(fdDirectory.c_str());
    if (dir == nullptr) return false;
    bool holds = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsNumber(entry->d_name) && LeadsTo(fdDirectory + "/" + entry->d_name, node, nodeId)) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

// The processes of <procRoot> that `wanted` takes (given the pid's text), by pid.
std::vector<ProcessRef> Processes(const std::string& procRoot,
                                  const std::function<bool(const std::string&)>& wanted) {
    std::vector<ProcessRef> found;
    DIR* proc = ::opendir(procRoot.c_str());
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        if (!IsNumber(entry->d_name)) continue;
        const std::string pid = entry->d_name;
        if (wanted(pid)) found.push_back({std::atoi(pid.c_str()), CommandOf(procRoot, pid)});
    }
    ::closedir(proc);
    std::sort(found.begin(), found.end(),
              [](const ProcessRef& a, const ProcessRef& b) { return a.pid < b.pid; });
    return found;
}

}  // namespace

std::vector<ProcessRef> ProcessesHolding(const std::string& node, const std::string& procRoot) {
    const std::optional<FileId> nodeId = IdOf(node);
    return Processes(procRoot, [&](const std::string& pid) {
        return Holds(procRoot + "/" + pid + "/fd", node, nodeId);
    });
}

std::vector<ProcessRef> ProcessesUnseen(const std::string& procRoot) {
    return Processes(procRoot, [&](const std::string& pid) {
        DIR* dir = ::opendir((procRoot + "/" + pid + "/fd").c_str());
        if (dir != nullptr) {
            ::closedir(dir);
            return false;
        }
        // A process that ended meanwhile holds nothing.
        return errno != ENOENT;
    });
}

std::vector<ProcessRef> ProcessesNamed(const std::string& command, const std::string& procRoot) {
    return Processes(procRoot,
                     [&](const std::string& pid) { return CommandOf(procRoot, pid) == command; });
}
