#pragma once
// A GLib main loop on its own thread, iterating a main context of its own: what
// a device testbed's ioctl handlers answer the programs under it from. The
// context is the thread's default, so that everything the handlers start
// (their clients, their completions) runs there too.
#include <functional>
#include <thread>

struct _GMainContext;
struct _GMainLoop;

class GLibLoop {
public:
    GLibLoop();
    ~GLibLoop();
    GLibLoop(const GLibLoop&) = delete;
    GLibLoop& operator=(const GLibLoop&) = delete;

    // Runs `work` on the loop's thread (where the context is the default, so
    // that what it attaches is served by the loop) and returns once it has run.
    void Call(const std::function<void()>& work);

private:
    _GMainContext* m_context;
    _GMainLoop* m_loop;
    std::thread m_thread;
};
