/*
 * Resolves a pty master to its slave node, watches that node for opens and tallies the events on
 * demand.
 */
#include "support/OpenWatch.h"

#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

OpenWatch::OpenWatch(int masterFd) {
    char slave[128];
    if (::ptsname_r(masterFd, slave, sizeof slave) != 0) return;
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0 && ::inotify_add_watch(m_inotify, slave, IN_OPEN) < 0) {
        ::close(m_inotify);
        m_inotify = -1;
    }
}

OpenWatch::~OpenWatch() {
    if (m_inotify >= 0) ::close(m_inotify);
}

int OpenWatch::Opens() {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    // The descriptor is non-blocking, so the loop ends once the queue is drained; the total
    // carries over between calls.
    while (m_inotify >= 0 && (n = ::read(m_inotify, buf, sizeof buf)) > 0) {
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            if (ev->mask & IN_OPEN) ++m_opens;
            // Records vary in length: ev->len bytes of name may follow the header.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    return m_opens;
}
