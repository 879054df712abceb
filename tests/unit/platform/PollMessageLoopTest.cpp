/*
 * Drives the message loop through its queue, from several threads and with a real pipe. Posted
 * messages and tasks wait in one queue until Pump or RunUntil runs them on the calling thread,
 * while watched descriptors are served inside RunUntil. The fixture's handler turns each message
 * into text, so a test compares the order in which things ran.
 */
#include "platform/PollMessageLoop.h"

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An upper bound for waits that should succeed: RunUntil returns as soon as its condition holds,
// so the full time passes only on failure.
constexpr int kLongWaitMs = 20000;

class PollMessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop.SetMessageHandler([this](unsigned msg, std::uintptr_t w, std::intptr_t l) {
            // Recorded before onMessage runs, so a message that pumps again stands ahead of those
            // dispatched inside it.
            seen.push_back(std::to_string(msg) + ":" + std::to_string(w) + ":" + std::to_string(l));
            if (onMessage) onMessage(msg);
        });
    }
    PollMessageLoop loop;
    std::vector<std::string> seen;
    std::function<void(unsigned)> onMessage;
};

TEST_F(PollMessageLoopTest, MessagesAndTasksKeepTheirOrder) {
    loop.Post(2024, 0, 0);
    loop.PostTask([this] { seen.push_back("task"); });
    loop.Post(2029, 5, 0);
    EXPECT_TRUE(seen.empty()) << "nothing runs before a pump";
    loop.Pump();
    const std::vector<std::string> expected = {"2024:0:0", "task", "2029:5:0"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(loop.Pending(), 0u);
}

TEST_F(PollMessageLoopTest, PumpDispatchesOnlyWhatWaitedWhenItWasCalled) {
    onMessage = [this](unsigned msg) {
        // If Pump ran until the queue was empty, this would never end. The copy posted here stays
        // pending for the next pump.
        if (msg == 1) loop.Post(1, 0, 0);  // re-posts itself
    };
    loop.Post(1, 0, 0);
    loop.Pump();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(loop.Pending(), 1u);
}

TEST_F(PollMessageLoopTest, ReentrantPumpFromAHandler) {
    onMessage = [this](unsigned msg) {
        if (msg == 1) {
            loop.Post(3, 0, 0);
            // The inner pump takes 2, which the outer one had yet to reach, and then 3. The outer
            // pump must then cope with finding its remaining message gone.
            loop.Pump();  // a handler that opens a device pumps between attempts
            seen.push_back("back in 1");
        }
    };
    loop.Post(1, 0, 0);
    loop.Post(2, 0, 0);
    loop.Pump();
    const std::vector<std::string> expected = {"1:0:0", "2:0:0", "3:0:0", "back in 1"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(loop.Pending(), 0u);
}

TEST_F(PollMessageLoopTest, PostsFromManyThreadsAllArriveInTheirThreadsOrder) {
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // The message carries the sender's index in l and its running count in w, so the
            // receiver can check the order per thread; the interleaving between threads is left
            // open.
            for (int i = 0; i < kEach; ++i) loop.Post(100, static_cast<std::uintptr_t>(i), t);
        });
    }
    std::vector<int> next(kThreads, 0);
    bool ordered = true;
    int total = 0;
    loop.SetMessageHandler([&](unsigned, std::uintptr_t w, std::intptr_t l) {
        ordered = ordered && static_cast<int>(w) == next[static_cast<std::size_t>(l)];
        ++next[static_cast<std::size_t>(l)];
        ++total;
    });
    // Pumps while the threads still post. The handler's plain counters rely on it running on this
    // thread.
    EXPECT_TRUE(loop.RunUntil([&] { return total == kThreads * kEach; }, kLongWaitMs));
    for (auto& th : threads) th.join();
    EXPECT_TRUE(ordered);
}

TEST_F(PollMessageLoopTest, RunUntilServesWatchedDescriptorsAndKeepsItsBound) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    int reads = 0;
    loop.Watch(pipeFds[0], [&] {
        char c;
        if (::read(pipeFds[0], &c, 1) == 1) ++reads;
    });
    // The pipe is empty, so the wait must end by its 20 ms bound.
    EXPECT_FALSE(loop.RunUntil([&] { return reads > 0; }, 20)) << "nothing to serve";

    std::thread writer([&] { EXPECT_EQ(::write(pipeFds[1], "x", 1), 1); });
    EXPECT_TRUE(loop.RunUntil([&] { return reads == 1; }, kLongWaitMs));
    writer.join();

    loop.Unwatch(pipeFds[0]);
    // This byte stays unread in the pipe: with the watch gone, reads remains 1 and the wait runs
    // out.
    EXPECT_EQ(::write(pipeFds[1], "y", 1), 1);
    EXPECT_FALSE(loop.RunUntil([&] { return reads == 2; }, 20)) << "no longer watched";
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
