/*
 * Runs a private GLib context on one thread and hands work to it by invoking functions on that
 * context. Construction does not wait for the loop; work sent early stays queued until it runs.
 */
#include "support/GLibLoop.h"

#include <glib.h>

#include <future>

GLibLoop::GLibLoop() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    });
}

GLibLoop::~GLibLoop() {
    // Quit from inside the loop: a quit sent before the loop runs would be lost.
    g_main_context_invoke(
        m_context,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop);
    // The thread uses both the loop and the context until it ends, so they are released only after
    // the join.
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void GLibLoop::Call(const std::function<void()>& work) {
    struct Job {
        const std::function<void()>& work;
        std::promise<void> done;
    } job{work, {}};
    std::future<void> done = job.done.get_future();
    g_main_context_invoke(
        m_context,
        [](gpointer data) {
            Job* j = static_cast<Job*>(data);
            j->work();
            j->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &job);
    // The job lives on this stack frame and refers to the caller's function, so returning before
    // it has run would leave the loop with dangling pointers.
    done.wait();
}
