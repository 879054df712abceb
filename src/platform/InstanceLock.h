#pragma once
// One running copy per window title. A running program holds an flock on
// <runtime dir>/orvane/<hash of its title>.lock with its pid written in it; a
// new copy ends the copy holding the lock of the title it searches (SIGKILL to
// the written pid) and waits until that lock is free, which is the old
// process's end. The runtime directory is $XDG_RUNTIME_DIR, or /tmp/orvane-<uid>
// (mode 0700) where it is unset; a directory that is not the user's own, or is
// a symbolic link, is not used.
//
// A copy that is writing a phone is never ended: while it writes it holds a
// second flock, on <hash>.writing beside its lock. A new copy that finds that
// lock held leaves the old copy running and asks it to come to the front
// (RaiseRequest.h); a new copy that ends an idle one holds that lock itself
// until the old process is gone, so the old copy cannot begin writing meanwhile.
#include <string>

// The directory that holds the lock files, created if needed; "" when no safe
// directory is available.
std::string InstanceLockDirectory();
// A short stable file name part for any text (16 hex digits).
std::string LockNameOf(const std::string& text);
// The lock file of a title ("" when no safe directory is available).
std::string InstanceLockPath(const std::string& title);

// What a new copy found of an older one.
enum class OlderCopy {
    None,    // no copy runs, or its process could not be signalled (start-up goes on)
    Ended,   // an idle copy was ended; its lock is free
    Writing  // a copy is writing a phone: left running and asked to come to the front
};

// Ends the copy holding the lock of `title`, unless it is writing a phone, and
// waits until the lock is free.
OlderCopy EndOlderCopy(const std::string& title);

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

    // Marks this copy as writing a phone, or as idle again. Marking it writing
    // fails (false) only while a new copy is ending this one: the caller then
    // starts nothing, since the process is about to end. Without a held lock
    // there is nobody to tell, and it succeeds.
    bool SetWriting(bool writing);
    bool Writing() const { return m_bWriting; }

private:
    int m_fd = -1;
    int m_writingFd = -1;
    bool m_bWriting = false;
};
