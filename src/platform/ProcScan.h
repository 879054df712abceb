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

// The processes with `node` open (a descriptor in <procRoot>/<pid>/fd linking to it), by pid.
std::vector<ProcessRef> ProcessesHolding(const std::string& node,
                                         const std::string& procRoot = "/proc");
// The processes whose command (<procRoot>/<pid>/comm) is `command`, by pid.
std::vector<ProcessRef> ProcessesNamed(const std::string& command,
                                       const std::string& procRoot = "/proc");
