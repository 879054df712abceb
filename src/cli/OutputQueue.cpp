#include "cli/OutputQueue.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace {
// A poll of the descriptor looks at the abandon flag this often: a reader that
// never reads again holds up Close no longer than its bound and this.
constexpr int kPollSliceMs = 100;
// Pieces no larger than this are taken by a pipe whole once it polls writable.
constexpr std::size_t kPieceBytes = 4096;

// Counts line ends, so "a\nb\n" gives 2. A block has to end in '\n' for this to equal the rows the
// cursor must climb.
std::size_t LinesIn(const std::string& block) {
    return static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
}
}  // namespace

COutputQueue::COutputQueue(int fd, std::function<void(const std::string&)> onFailure)
    : m_fd(fd), m_onFailure(std::move(onFailure)) {
    // Started in the body, when the members that Main uses are already initialised.
    m_thread = std::thread([this] { Main(); });
}

COutputQueue::COutputQueue(Sink sink, std::function<void(const std::string&)> onFailure)
    : m_sink(std::move(sink)), m_onFailure(std::move(onFailure)) {
    m_thread = std::thread([this] { Main(); });
}

COutputQueue::~COutputQueue() {
    // Waits without a bound. After an earlier Close the queue is empty and the thread joined, so
    // this returns at once.
    Close(-1);
}

void COutputQueue::Push(std::string text, Keep keep) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bFailed || m_bClosing) return;
        if (m_lines.size() >= MAX_QUEUED_LINES) {
            if (keep != Keep::Always) {
                // The new line is itself the least needed, or as needed as the
                // least needed queued: it goes rather than an older one.
                const bool older = std::any_of(m_lines.begin(), m_lines.end(),
                                               [&](const Entry& e) { return e.keep < keep; });
                if (!older || !DropOne()) {
                    CountDrop(keep);
                    return;
                }
            } else {
                DropOne();  // none droppable: the queue grows by lines never dropped
            }
        }
        m_lines.push_back({std::move(text), keep});
    }
    m_wake.notify_one();
}

bool COutputQueue::DropOne() {
    for (Keep level : {Keep::Progress, Keep::Log}) {
        const auto it = std::find_if(m_lines.begin(), m_lines.end(),
                                     [&](const Entry& e) { return e.keep == level; });
        if (it != m_lines.end()) {
            m_lines.erase(it);
            CountDrop(level);
            return true;
        }
    }
    return false;
}

void COutputQueue::SetLive(std::string block) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bFailed || m_bClosing) return;
        // An empty block still counts as work: the writer wakes and erases the one on screen.
        m_live = std::move(block);
    }
    m_wake.notify_one();
}

void COutputQueue::Close(int boundMs) {
    std::unique_lock lock(m_mutex);
    m_bClosing = true;
    m_wake.notify_one();
    // m_bWriting is needed because Main empties the queue before it writes; without it Close would
    // take a write in progress for finished.
    const auto written = [this] { return (m_lines.empty() && !m_live && !m_bWriting) || m_bFailed; };
    if (boundMs < 0) {
        m_idle.wait(lock, written);
    } else if (!m_idle.wait_for(lock, std::chrono::milliseconds(boundMs), written)) {
        // Atomic because WriteFd reads it without the mutex, between pieces and after each poll
        // slice.
        m_bAbandoned = true;
    }
    // Main needs the mutex to finish, so joining with it held would deadlock.
    lock.unlock();
    if (m_thread.joinable()) m_thread.join();
}

void COutputQueue::CountDrop(Keep keep) {
    ++m_dropped;
    ++(keep == Keep::Progress ? m_droppedProgress : m_droppedLog);
}

std::size_t COutputQueue::Dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

std::size_t COutputQueue::Dropped(Keep keep) const {
    std::lock_guard lock(m_mutex);
    return keep == Keep::Progress ? m_droppedProgress : keep == Keep::Log ? m_droppedLog : 0;
}

std::size_t COutputQueue::Undelivered() const {
    std::lock_guard lock(m_mutex);
    return m_undelivered;
}

bool COutputQueue::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_bFailed;
}

void COutputQueue::Main() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_lines.empty() || m_live || m_bClosing; });
        if (m_bFailed || m_bAbandoned || (m_lines.empty() && !m_live)) {
            if (m_bAbandoned && !m_bFailed) {
                for (const Entry& e : m_lines) m_undelivered += LinesIn(e.text);
            }
            m_lines.clear();
            m_live.reset();
            m_idle.notify_all();
            if (m_bClosing) return;
            continue;
        }
        // Everything waiting goes in one write: over the block on screen, the
        // lines, then the block again (the latest one).
        std::string text;
        if (m_liveDrawn > 0) text = "\033[" + std::to_string(m_liveDrawn) + "F\033[J";
        for (Entry& e : m_lines) text += e.text;
        m_lines.clear();
        if (m_live) {
            m_shownLive = std::move(*m_live);
            m_live.reset();
        }
        text += m_shownLive;
        const std::size_t drawn = LinesIn(m_shownLive);
        m_bWriting = true;
        lock.unlock();
        const std::size_t written = Write(text);
        lock.lock();
        // A line cut short by the bound counts as not delivered, as do those
        // behind it; the in-place block is no line.
        if (m_bAbandoned && !m_bFailed && written < text.size()) {
            const std::size_t linesEnd = text.size() - m_shownLive.size();
            if (written < linesEnd) {
                m_undelivered += LinesIn(text.substr(written, linesEnd - written));
            }
        }
        m_bWriting = false;
        m_liveDrawn = drawn;
        if (m_lines.empty() && !m_live) m_idle.notify_all();
    }
}

std::size_t COutputQueue::Write(const std::string& text) {
    std::string error;
    std::size_t written = 0;
    const bool ok = m_fd >= 0 ? WriteFd(text, error, written) : m_sink(text);
    if (ok) return text.size();
    if (m_bAbandoned) return written;
    {
        std::lock_guard lock(m_mutex);
        m_bFailed = true;
        m_lines.clear();
        m_live.reset();
    }
    m_idle.notify_all();
    if (m_onFailure) m_onFailure(error.empty() ? std::string("write failed") : error);
    return written;
}

bool COutputQueue::WriteFd(std::string_view text, std::string& error, std::size_t& written) {
    while (!text.empty()) {
        if (m_bAbandoned) return false;
        pollfd p{m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
        if (ready <= 0) continue;
        if ((p.revents & POLLOUT) == 0) {
            error = (p.revents & POLLERR) ? "the reader went away" : "the output closed";
            return false;
        }
        const ssize_t n = ::write(m_fd, text.data(), std::min(text.size(), kPieceBytes));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
        written += static_cast<std::size_t>(n);
    }
    return true;
}
