/*
 * Turns SIGUSR1 into bytes on a non-blocking pipe, so that an event loop can act on a request
 * outside the signal handler. WatchRaiseRequests must run before a request arrives, because the
 * default action of SIGUSR1 ends the process.
 */
#include "platform/RaiseRequest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {
int g_pipe[2] = {-1, -1};

void OnRaiseSignal(int) {
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request: the byte may be dropped.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

int WatchRaiseRequests() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            action.sa_handler = OnRaiseSignal;
        } else {
            g_pipe[0] = g_pipe[1] = -1;
            action.sa_handler = SIG_IGN;
        }
        ::sigaction(SIGUSR1, &action, nullptr);
    });
    return g_pipe[0];
}

bool TakeRaiseRequests(int fd) {
    bool any = false;
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) any = true;
    return any;
}

bool AskToFront(pid_t pid) { return ::kill(pid, SIGUSR1) == 0; }
