#pragma once
// An ostream whose flushed text goes to a COutputQueue as one entry: a writer
// of whole lines (the JSON lines, the plain station lines) writes through it
// unchanged and flushes after each line. Keep() says how much the next entry
// may be dropped.
#include <ostream>
#include <sstream>
#include <string>

#include "cli/OutputQueue.h"

class CQueueStream final : public std::ostream {
public:
    explicit CQueueStream(COutputQueue& queue) : std::ostream(&m_buf), m_buf(queue) {}
    // How much what is written until the next flush may be dropped.
    void Keep(COutputQueue::Keep keep) { m_buf.keep = keep; }

private:
    class Buf final : public std::stringbuf {
    public:
        explicit Buf(COutputQueue& queue) : m_queue(queue) {}
        COutputQueue::Keep keep = COutputQueue::Keep::Always;

    protected:
        int sync() override {
            std::string text = str();
            if (!text.empty()) m_queue.Push(std::move(text), keep);
            str(std::string());
            keep = COutputQueue::Keep::Always;
            return 0;
        }

    private:
        COutputQueue& m_queue;
    };
    Buf m_buf;
};
