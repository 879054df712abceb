/*
 * Producers append under the mutex; one posted task drains the queue in order.
 */
#include "station/RunEventQueue.h"

void CRunEventQueue::Add(IMessageLoop& loop, RunEvent event) {
    if (!m_bListening) return;
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        // Stamped on queueing, so a later SetUsbPath leaves queued events alone.
        if (event.usbPath.empty() && event.slot >= 0 && event.slot < MAX_SLOTS)
            event.usbPath = m_usbPath[event.slot];
        m_queue.push_back(std::move(event));
        post = !m_bPending;
        m_bPending = true;
    }
    if (post) loop.PostTask([self = shared_from_this()] { self->Deliver(); });
}

void CRunEventQueue::SetUsbPath(int slot, std::string path) {
    std::lock_guard lock(m_mutex);
    if (slot >= 0 && slot < MAX_SLOTS) m_usbPath[slot] = std::move(path);
}

void CRunEventQueue::Deliver() {
    for (;;) {
        RunEvent event;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                // Cleared under the lock that saw the queue empty, so the next Add posts a new
                // task and no event is stranded.
                m_bPending = false;
                break;
            }
            event = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Called unlocked, so the listener may itself call Add.
        if (m_bAlive && m_listener) m_listener(event);
    }
}
