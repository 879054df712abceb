#pragma once
// The path of the run events from the downloaders (any thread) and from the
// station's own device handling (UI thread) to the listener a front end sets:
// each event is queued in the order it came and delivered on the UI thread by
// one task posted while none is waiting. A listener that pumps the loop does
// not reorder them: only the outermost delivery takes events from the queue.
#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/Messages.h"
#include "engine/RunEvent.h"
#include "platform/MessageLoop.h"
#include "station/Station.h"

struct COrvaneStation::Events : std::enable_shared_from_this<COrvaneStation::Events> {
    // Cleared when the station goes; events still queued then go nowhere.
    std::atomic<bool> bAlive{true};
    RunEventListener listener;  // UI thread only

    // Any thread. Stamps the slot's USB path when the event has none.
    void Add(IMessageLoop& loop, RunEvent event) {
        bool post = false;
        {
            std::lock_guard lock(m_mutex);
            if (event.usbPath.empty() && event.slot >= 0 && event.slot < MAX_SLOTS)
                event.usbPath = m_usbPath[event.slot];
            m_queue.push_back(std::move(event));
            post = !m_bPending;
            m_bPending = true;
        }
        if (post) loop.PostTask([self = shared_from_this()] { self->Deliver(); });
    }

    void SetUsbPath(int slot, std::string path) {
        std::lock_guard lock(m_mutex);
        if (slot >= 0 && slot < MAX_SLOTS) m_usbPath[slot] = std::move(path);
    }

private:
    void Deliver() {
        if (m_bDelivering) return;  // the delivery further down this thread takes them
        m_bDelivering = true;
        for (;;) {
            RunEvent event;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty()) {
                    m_bPending = false;
                    break;
                }
                event = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (bAlive && listener) listener(event);
        }
        m_bDelivering = false;
    }

    std::mutex m_mutex;
    std::deque<RunEvent> m_queue;
    bool m_bPending = false;     // a delivery task is queued
    bool m_bDelivering = false;  // UI thread only
    std::array<std::string, MAX_SLOTS> m_usbPath{};
};
