#pragma once
// Counts the opens of a pseudo-terminal's slave side from now on (inotify on
// the slave node), given its master: how a test sees that a tty of a device
// testbed was never opened.
#include <string>

class OpenWatch {
public:
    explicit OpenWatch(int masterFd);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Ok() const { return m_inotify >= 0; }
    // Opens seen so far.
    int Opens();

private:
    int m_inotify = -1;
    int m_opens = 0;
};
