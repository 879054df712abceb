#pragma once
// Processes found through /proc (or a stand-in for it): which hold a device
// node open, which run a given command. Processes this user may not look into
// are not seen.
#include <string>
#include <vector>

struct ProcessRef {
    int pid = 0;
    std::string command;  // <proc>/<pid>/comm, or ""
};

// The processes with `node` open, by pid: a descriptor in <procRoot>/<pid>/fd
// links to it by name, or leads to the same file (device and inode).
std::vector<ProcessRef> ProcessesHolding(const std::string& node,
                                         const std::string& procRoot = "/proc");
// The processes whose open descriptors this user may not look at
// (<procRoot>/<pid>/fd cannot be read: another user's, as an ordinary user),
// by pid. Whether they hold a node is not known.
std::vector<ProcessRef> ProcessesUnseen(const std::string& procRoot = "/proc");
// The processes whose command (<procRoot>/<pid>/comm) is `command`, by pid.
std::vector<ProcessRef> ProcessesNamed(const std::string& command,
                                       const std::string& procRoot = "/proc");
