#pragma once
// A program a test starts and waits for: its arguments, what it gets in its
// environment beyond the test's own, the descriptors it inherits; its standard
// output and error go to files the test reads once it has ended.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

struct ChildOptions {
    std::vector<std::string> setEnv;    // NAME=value, replacing the test's own
    std::vector<std::string> unsetEnv;  // NAME
    std::vector<int> inherit;           // descriptors the program keeps (all others close)
    std::string cwd;                    // its current directory ("" = the test's)
    // File modes hold for it even when the test runs as root (it starts
    // without the capabilities that override them), as for an ordinary user.
    bool fileModesHold = false;
};

class ChildProcess {
public:
    ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                 const ChildOptions& options = {});
    // Kills the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Its exit status (-signal when a signal ended it) once it has ended,
    // waiting at most boundMs; nullopt while it still runs.
    std::optional<int> Wait(int boundMs);
    bool Running();
    void Kill();
    std::string Out() const;
    std::string Err() const;

private:
    TempDir m_dir{"orvane-child"};
    pid_t m_pid = -1;
    std::optional<int> m_status;
};
