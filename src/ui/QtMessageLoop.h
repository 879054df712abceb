#pragma once
// The main window's message loop on the Qt event loop. Posting works from any
// thread and never waits; what was posted is dispatched in order on the thread
// that built the loop (the UI thread). Pump dispatches what waits, and also
// lets Qt deliver its own pending events, user input included, so that device
// notifications, repaints, keys and clicks go on while a handler waits for a
// device (the station disables the controls whose handlers must not run then).
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

#include "platform/MessageLoop.h"

class QtMessageLoop final : public IMessageLoop {
public:
    QtMessageLoop();
    ~QtMessageLoop() override;

    void SetMessageHandler(MessageHandler handler) override;
    void Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void PostTask(std::function<void()> task) override;
    void Pump() override;

    // Number of posted items not yet dispatched.
    std::size_t Waiting() const;

private:
    struct Message {
        unsigned msg;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    using Item = std::variant<Message, std::function<void()>>;

    void Enqueue(Item item);
    // Dispatches items one at a time, so that a handler may pump re-entrantly.
    void Drain();

    QObject m_context;
    MessageHandler m_handler;
    mutable std::mutex m_mutex;
    std::deque<Item> m_queue;
    bool m_bScheduled = false;
};
