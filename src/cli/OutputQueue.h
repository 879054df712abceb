#pragma once
// The lines a long-running command writes for its reader (a terminal, a pipe
// to a dashboard), written by a thread of their own: a slow reader holds up
// only this thread, never the one that pairs ports and dispatches phones.
//
// Lines are queued in order. The queue is bounded: when it is full, a line
// that may be dropped (a progress line first, then a log line) is dropped;
// the lines a reader needs to follow the phones (arrival, start, phase, end,
// removal, summary, notes) are never dropped. A terminal's in-place block (the
// phones in flight) is not queued: the latest one replaces the one before, and
// the writer draws it below the lines, moving up over the block it drew last.
//
// A write that fails (the reader went away) stops this output: it is said once
// through `onFailure` and everything after is discarded; nothing else notices.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class COutputQueue {
public:
    // Writes its text whole; false once it failed (the output is gone).
    using Sink = std::function<bool(std::string_view text)>;

    // How much a line may be dropped when the queue is full.
    enum class Keep { Progress, Log, Always };

    // Lines queued before droppable ones are dropped. Large enough for bursts
    // of a bench's eight phones, small enough to stay a few hundred kB.
    static constexpr std::size_t MAX_QUEUED_LINES = 4096;

    // Writes to the descriptor `fd` (left open).
    COutputQueue(int fd, std::function<void(const std::string& why)> onFailure);
    // Writes through `sink`, which never blocks for long (a stream in memory).
    COutputQueue(Sink sink, std::function<void(const std::string& why)> onFailure);
    // Writes what is queued (Close), then ends the thread.
    ~COutputQueue();
    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

    // Any thread. `text` is one or more whole lines.
    void Push(std::string text, Keep keep);
    // Any thread. The in-place block drawn below the lines from now on ("": none).
    void SetLive(std::string block);
    // Writes what is queued and ends the thread; waits at most `boundMs` for a
    // reader that does not read (then leaves the rest unwritten).
    void Close(int boundMs);

    // Lines dropped so far because the queue was full.
    std::size_t Dropped() const;
    // Those of them that could be dropped as `keep` (progress or log lines).
    std::size_t Dropped(Keep keep) const;
    // Lines not delivered whole because Close's bound passed first (after Close).
    std::size_t Undelivered() const;
    bool Failed() const;

private:
    struct Entry {
        std::string text;
        Keep keep;
    };
    void Main();
    // Drops one droppable line, the least needed first; false when none is.
    bool DropOne();
    // Counts a line dropped as `keep`.
    void CountDrop(Keep keep);
    // Returns the bytes of `text` written.
    std::size_t Write(const std::string& text);
    // The whole text to the descriptor, in pieces a pipe takes without
    // blocking; false with `error` set when it failed or the writer was
    // abandoned (`written`: the bytes that went).
    bool WriteFd(std::string_view text, std::string& error, std::size_t& written);

    int m_fd = -1;
    Sink m_sink;
    std::function<void(const std::string&)> m_onFailure;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // work for the writer
    std::condition_variable m_idle;  // the writer has written all it had
    std::deque<Entry> m_lines;
    std::optional<std::string> m_live;  // a block not drawn yet
    std::string m_shownLive;            // the block on screen (writer)
    std::size_t m_liveDrawn = 0;        // its lines
    std::size_t m_dropped = 0;
    std::size_t m_droppedProgress = 0;
    std::size_t m_droppedLog = 0;
    std::size_t m_undelivered = 0;
    bool m_bWriting = false;
    bool m_bClosing = false;
    bool m_bFailed = false;
    std::atomic<bool> m_bAbandoned{false};  // Close's bound passed: stop writing
    std::thread m_thread;
};
