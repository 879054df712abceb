/*
 * Runs posted messages and tasks on the thread of m_context, in the order they were posted, since
 * both kinds share one queue under m_mutex. Enqueue asks Qt for a call to Drain; Pump drains at
 * once, without waiting for that call.
 */
#include "ui/QtMessageLoop.h"

#include <QCoreApplication>
#include <QEventLoop>

QtMessageLoop::QtMessageLoop() = default;
QtMessageLoop::~QtMessageLoop() = default;

void QtMessageLoop::SetMessageHandler(MessageHandler handler) { m_handler = std::move(handler); }

void QtMessageLoop::Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    Enqueue(Message{msg, wParam, lParam});
}

void QtMessageLoop::PostTask(std::function<void()> task) { Enqueue(std::move(task)); }

void QtMessageLoop::Enqueue(Item item) {
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(item));
        if (!m_bScheduled) {
            m_bScheduled = true;
            schedule = true;
        }
    }
    // One queued call drains everything posted until it runs; posting more
    // while it is pending adds nothing to Qt's queue.
    if (schedule)
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                {
                    // Cleared before draining: an item posted after Drain has found the queue
                    // empty then schedules a new call instead of being stranded.
                    std::lock_guard lock(m_mutex);
                    m_bScheduled = false;
                }
                Drain();
            },
            Qt::QueuedConnection);
}

void QtMessageLoop::Drain() {
    for (;;) {
        // Each item is taken out under the lock but run without it, so a handler may post or pump
        // again without deadlock.
        Item item;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (auto* m = std::get_if<Message>(&item)) {
            if (m_handler) m_handler(m->msg, m->wParam, m->lParam);
        } else {
            auto& task = std::get<std::function<void()>>(item);
            if (task) task();
        }
    }
}

void QtMessageLoop::Pump() {
    Drain();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Takes what the Qt events just handled have posted.
    Drain();
}

std::size_t QtMessageLoop::Waiting() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}
