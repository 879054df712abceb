/*
 * Turns SIGINT and SIGTERM into bytes in a pipe, with a flag and a counter beside it. This state
 * is file-wide because a signal handler is given no object, so one watch may live at a time.
 */
#include "platform/InterruptWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signals{0};
struct sigaction g_oldInt, g_oldTerm;

void OnSignal(int) {
    g_interrupted = true;
    ++g_signals;
    const char c = 1;
    if (g_pipe[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
    }
}
}  // namespace

CInterruptWatch::CInterruptWatch() {
    g_interrupted = false;
    g_signals = 0;
    // With O_NONBLOCK a full pipe drops the handler's byte instead of blocking it, and the read
    // loop in Clear ends once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &g_oldInt);
    ::sigaction(SIGTERM, &sa, &g_oldTerm);
}

CInterruptWatch::~CInterruptWatch() {
    if (g_pipe[0] < 0) return;
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int CInterruptWatch::Fd() const { return g_pipe[0]; }
bool CInterruptWatch::Interrupted() const { return g_interrupted; }
int CInterruptWatch::Count() const { return g_signals; }

// Empties the pipe only: Interrupted() and Count() keep their values.
void CInterruptWatch::Clear() {
    if (g_pipe[0] < 0) return;
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}
