#pragma once
// The main window's message loop as the code below the windows sees it: window
// messages and tasks posted from any thread, dispatched in order on the UI
// thread. The GUIs run it on the Qt event loop; the CLI and the tests run
// PollMessageLoop, which also watches descriptors such as the device bus.
#include <cstdint>
#include <functional>

class IMessageLoop {
public:
    using MessageHandler = std::function<void(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)>;
    virtual ~IMessageLoop() = default;

    // Where posted window messages are dispatched. Set once, on the UI thread, before posting.
    virtual void SetMessageHandler(MessageHandler handler) = 0;
    // Thread-safe; never waits for the UI thread. Messages and tasks keep their order.
    virtual void Post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void PostTask(std::function<void()> task) = 0;
    // UI thread only: dispatches what is waiting now, and returns. May be called
    // re-entrantly from inside a handler (a handler that opens a device pumps
    // between its attempts).
    virtual void Pump() = 0;
};
