#pragma once
// Runs another program of the machine (udevadm) and waits for it to end.
// Behind an interface so that what a set-up step runs can be checked without
// running it.
#include <string>
#include <vector>

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // Runs argv[0], looked up in PATH, with its arguments; its exit status,
    // or -1 when it could not be started or did not end by itself.
    virtual int Run(const std::vector<std::string>& argv) = 0;
};

// The programs of this machine, with this process's environment; their output
// goes where this process's goes.
class ProcessCommandRunner final : public ICommandRunner {
public:
    int Run(const std::vector<std::string>& argv) override;
};
