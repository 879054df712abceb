#pragma once
// The message loop of the CLI and the tests: posted messages and tasks wait in
// a queue whose eventfd polls readable; RunUntil also watches other
// descriptors (the device bus) and calls their handlers on this thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/MessageLoop.h"

class PollMessageLoop final : public IMessageLoop {
public:
    PollMessageLoop();
    ~PollMessageLoop() override;
    PollMessageLoop(const PollMessageLoop&) = delete;
    PollMessageLoop& operator=(const PollMessageLoop&) = delete;

    void SetMessageHandler(MessageHandler handler) override;
    void Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void PostTask(std::function<void()> task) override;
    // Dispatches what was waiting when it was called, in order. Re-entrant: a
    // handler that pumps dispatches the entries after its own.
    void Pump() override;

    // Calls onReady on the loop's thread whenever fd polls readable (while RunUntil runs).
    void Watch(int fd, std::function<void()> onReady);
    void Unwatch(int fd);

    // Pumps and serves the watched descriptors until done() is true (checked
    // after each pump and each descriptor handler) or boundMs has passed
    // (< 0: no bound). Returns done().
    bool RunUntil(const std::function<bool()>& done, int boundMs);
    // Number of entries waiting.
    std::size_t Pending() const;

private:
    struct Entry {
        std::uint64_t seq = 0;
        unsigned msg = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        std::function<void()> task;  // set for a task, empty for a message
    };
    struct Watched {
        int fd;
        std::function<void()> onReady;
    };
    void Enqueue(Entry entry);

    mutable std::mutex m_mutex;
    std::deque<Entry> m_queue;
    std::uint64_t m_nextSeq = 1;
    int m_eventFd = -1;
    MessageHandler m_handler;
    std::vector<Watched> m_watched;
};
