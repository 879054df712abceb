/*
 * Dispatches queued messages and tasks in posting order on the thread that pumps, with an eventfd
 * as the wake-up for poll. Posting numbers an entry under the mutex and then signals the eventfd;
 * Pump clears the signal and dispatches what was queued when it began; RunUntil alternates pumping
 * with polling. The mutex guards the queue and its counter but not the handler or the watch list,
 * so those must be changed on the loop's thread.
 */
#include "platform/PollMessageLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

PollMessageLoop::PollMessageLoop() : m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollMessageLoop::~PollMessageLoop() {
    if (m_eventFd >= 0) ::close(m_eventFd);
}

void PollMessageLoop::SetMessageHandler(MessageHandler handler) { m_handler = std::move(handler); }

void PollMessageLoop::Enqueue(Entry entry) {
    {
        std::lock_guard lock(m_mutex);
        entry.seq = m_nextSeq++;
        m_queue.push_back(std::move(entry));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(m_eventFd, &one, sizeof one);
}

void PollMessageLoop::Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    Entry entry;
    entry.msg = msg;
    entry.wParam = wParam;
    entry.lParam = lParam;
    Enqueue(std::move(entry));
}

void PollMessageLoop::PostTask(std::function<void()> task) {
    Entry entry;
    entry.task = std::move(task);
    Enqueue(std::move(entry));
}

void PollMessageLoop::Pump() {
    std::uint64_t last = 0;
    {
        std::lock_guard lock(m_mutex);
        // The highest number given so far. Entries posted by a handler get higher ones and wait
        // for a later Pump, so a handler that keeps posting cannot hold this call for ever.
        last = m_nextSeq - 1;
        std::uint64_t counter = 0;
        // Reset the wake-up; entries still queued are found below, later posts
        // signal it again.
        [[maybe_unused]] const ssize_t r = ::read(m_eventFd, &counter, sizeof counter);
    }
    for (;;) {
        // The entry is moved out under the lock but run after it is released, so a handler can
        // post or pump without deadlock.
        Entry entry;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty() || m_queue.front().seq > last) break;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (entry.task) {
            entry.task();
        } else if (m_handler) {
            m_handler(entry.msg, entry.wParam, entry.lParam);
        }
    }
    std::lock_guard lock(m_mutex);
    // A nested Pump may have read the signal of entries left here; without a new one the next poll
    // could sleep over them.
    if (!m_queue.empty()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(m_eventFd, &one, sizeof one);
    }
}

void PollMessageLoop::Watch(int fd, std::function<void()> onReady) {
    Unwatch(fd);
    m_watched.push_back({fd, std::move(onReady)});
}

void PollMessageLoop::Unwatch(int fd) {
    for (auto it = m_watched.begin(); it != m_watched.end(); ++it) {
        if (it->fd == fd) {
            m_watched.erase(it);
            return;
        }
    }
}

std::size_t PollMessageLoop::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

bool PollMessageLoop::RunUntil(const std::function<bool()>& done, int boundMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs < 0 ? 0 : boundMs);
    for (;;) {
        Pump();
        if (done()) return true;
        int wait = -1;
        if (boundMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // A bound of 0 therefore gives one pump and no wait.
            if (left.count() <= 0) return done();
            wait = static_cast<int>(left.count());
        }
        std::vector<pollfd> fds;
        fds.push_back({m_eventFd, POLLIN, 0});
        for (const Watched& w : m_watched) fds.push_back({w.fd, POLLIN, 0});
        const int n = ::poll(fds.data(), fds.size(), wait);
        if (n < 0 && errno != EINTR) return done();
        if (n <= 0) continue;
        // Handlers may watch or unwatch: look each ready descriptor up again.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            for (const Watched& w : m_watched) {
                if (w.fd == fds[i].fd) {
                    // A copy, because the handler may unwatch its own descriptor and so destroy
                    // the stored function while it runs.
                    auto onReady = w.onReady;
                    onReady();
                    if (done()) return true;
                    break;
                }
            }
        }
    }
}
