#pragma once
// One running copy per window title. A running program holds an flock on
// <runtime dir>/orvane/<hash of its title>.lock with its pid written in it; a
// new copy ends the copy holding the lock of the title it searches (SIGKILL to
// the written pid) and waits until that lock is free, which is the old
// process's end. The runtime directory is $XDG_RUNTIME_DIR, or /tmp/orvane-<uid>
// (mode 0700) where it is unset; a directory that is not the user's own, or is
// a symbolic link, is not used.
#include <string>

// The directory that holds the lock files, created if needed; "" when no safe
// directory is available.
std::string InstanceLockDirectory();
// The lock file of a title ("" when no safe directory is available).
std::string InstanceLockPath(const std::string& title);

// Ends the copy holding the lock of `title` and waits until the lock is free.
// Returns true when a copy was ended; false when none ran, or its process could
// not be signalled (start-up then goes on).
bool EndOlderCopy(const std::string& title);

// The lock of the running copy, held until Release or destruction.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of `title` and writes this process's pid into it. False
    // when another copy holds it or no lock file can be made.
    bool Hold(const std::string& title);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
