#pragma once
// The path of run events to a front end, for any owner of downloaders: events
// from the downloaders (any thread) and from the owner's own device handling
// (UI thread) are queued in the order they came and delivered on the UI thread
// by one task, posted while none is waiting or delivering. A listener that
// pumps the loop finds no second delivery there, so no event overtakes another.
// Events are taken only while a listener is set: an owner nobody listens to
// posts nothing. Held by shared_ptr: a queued delivery keeps it alive after its
// owner has gone (it then delivers nothing).
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/Messages.h"
#include "engine/RunEvent.h"
#include "platform/MessageLoop.h"

class CRunEventQueue : public std::enable_shared_from_this<CRunEventQueue> {
public:
    using Listener = std::function<void(const RunEvent&)>;

    // UI thread. Events added from now on go to `listener` (none: they are dropped).
    void SetListener(Listener listener) {
        m_listener = std::move(listener);
        m_bListening = static_cast<bool>(m_listener);
    }
    // Any thread. No delivery after this.
    void Close() { m_bAlive = false; }

    // Any thread. Stamps the slot's USB path when the event has none.
    void Add(IMessageLoop& loop, RunEvent event);
    // Any thread. The USB port path stamped on the slot's events from now on.
    void SetUsbPath(int slot, std::string path);

private:
    void Deliver();

    std::atomic<bool> m_bAlive{true};
    std::atomic<bool> m_bListening{false};
    Listener m_listener;  // UI thread only
    std::mutex m_mutex;
    std::deque<RunEvent> m_queue;
    bool m_bPending = false;  // a delivery task is queued or delivering
    std::array<std::string, MAX_SLOTS> m_usbPath{};
};
