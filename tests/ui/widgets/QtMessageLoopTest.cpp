// The message loop on the Qt event loop: posts from many threads arrive in
// order per thread on the UI thread, and a handler may pump re-entrantly.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "ui/QtMessageLoop.h"
#include "ui/widgets/QtTestApp.h"

namespace {
// Processes Qt events until `done` or a bound of 5 s.
template <class F>
bool Spin(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
}  // namespace

TEST(QtMessageLoop, PostsFromWorkersArriveInOrderOnTheUiThread) {
    TestApp();
    QtMessageLoop loop;
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<std::intptr_t>> seen(kThreads);
    std::atomic<bool> offThread{false};
    int tasks = 0;
    loop.SetMessageHandler([&](unsigned msg, std::uintptr_t w, std::intptr_t l) {
        if (QThread::currentThread() != QApplication::instance()->thread()) offThread = true;
        EXPECT_EQ(msg, 2026u);
        seen[w].push_back(l);
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) loop.Post(2026, static_cast<std::uintptr_t>(t), i);
            loop.PostTask([&] { ++tasks; });
        });
    for (auto& w : workers) w.join();
    ASSERT_TRUE(Spin([&] { return loop.Waiting() == 0 && tasks == kThreads; }));
    EXPECT_FALSE(offThread);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], i);
    }
}

TEST(QtMessageLoop, HandlerPumpsReentrantlyAndKeepsOrder) {
    TestApp();
    QtMessageLoop loop;
    std::vector<unsigned> order;
    loop.SetMessageHandler([&](unsigned msg, std::uintptr_t, std::intptr_t) {
        order.push_back(msg);
        if (msg == 1) {
            loop.Post(3, 0, 0);
            loop.Pump();  // dispatches 2 (already waiting) and 3 inside handler 1
            order.push_back(100);
        }
    });
    loop.Post(1, 0, 0);
    loop.Post(2, 0, 0);
    loop.Pump();
    EXPECT_EQ(order, (std::vector<unsigned>{1, 2, 3, 100}));
    EXPECT_EQ(loop.Waiting(), 0u);
}
