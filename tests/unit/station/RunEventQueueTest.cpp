// The run events' way to a front end: every event delivered once, on the UI
// thread, in the order each thread added them, also when the listener pumps
// the loop; the slot's USB path stamped; nothing delivered once closed.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/PollMessageLoop.h"
#include "station/RunEventQueue.h"

namespace {

RunEvent Numbered(int slot, int n) {
    RunEvent e;
    e.kind = RunEventKind::Progress;
    e.slot = slot;
    e.percent = n;
    return e;
}

TEST(RunEventQueue, EachThreadsEventsInOrderOnTheUiThread) {
    PollMessageLoop loop;
    auto queue = std::make_shared<CRunEventQueue>();
    const std::thread::id ui = std::this_thread::get_id();
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    bool offUi = false;
    queue->SetListener([&](const RunEvent& e) {
        offUi = offUi || std::this_thread::get_id() != ui;
        seen[static_cast<std::size_t>(e.slot)].push_back(e.percent);
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n) queue->Add(loop, Numbered(t, n));
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_LE(loop.Pending(), 1u) << "one delivery task, however many events";
    loop.Pump();
    EXPECT_FALSE(offUi);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        for (int n = 0; n < kEach; ++n) EXPECT_EQ(seen[t][n], n);
    }
}

// A listener that pumps the loop (a front end's handler may) does not make a
// later event overtake the ones still queued.
TEST(RunEventQueue, AListenerThatPumpsKeepsTheOrder) {
    PollMessageLoop loop;
    auto queue = std::make_shared<CRunEventQueue>();
    std::vector<int> seen;
    queue->SetListener([&](const RunEvent& e) {
        seen.push_back(e.percent);
        if (e.percent == 0) {
            queue->Add(loop, Numbered(0, 3));
            loop.Pump();
        }
    });
    for (int n = 0; n < 3; ++n) queue->Add(loop, Numbered(0, n));
    loop.Pump();
    loop.Pump();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

TEST(RunEventQueue, UsbPathStampedAndNothingAfterClose) {
    PollMessageLoop loop;
    auto queue = std::make_shared<CRunEventQueue>();
    std::vector<RunEvent> seen;
    queue->SetListener([&](const RunEvent& e) { seen.push_back(e); });
    queue->SetUsbPath(2, "1-1.4");
    queue->Add(loop, Numbered(2, 0));
    RunEvent own = Numbered(2, 1);
    own.usbPath = "2-1";
    queue->Add(loop, own);
    queue->Add(loop, Numbered(3, 2));
    loop.Pump();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].usbPath, "1-1.4");
    EXPECT_EQ(seen[1].usbPath, "2-1");
    EXPECT_EQ(seen[2].usbPath, "");

    queue->Add(loop, Numbered(2, 3));
    queue->Close();
    queue.reset();  // the queued delivery keeps it alive, and delivers nothing
    loop.Pump();
    EXPECT_EQ(seen.size(), 3u);
}

// Nobody listening: nothing is taken and nothing posted to the loop.
TEST(RunEventQueue, WithoutAListenerNothingIsPosted) {
    PollMessageLoop loop;
    auto queue = std::make_shared<CRunEventQueue>();
    queue->Add(loop, Numbered(0, 0));
    EXPECT_EQ(loop.Pending(), 0u);
    std::vector<int> seen;
    queue->SetListener([&](const RunEvent& e) { seen.push_back(e.percent); });
    queue->Add(loop, Numbered(0, 1));
    loop.Pump();
    EXPECT_EQ(seen, std::vector<int>{1});
}

}  // namespace
