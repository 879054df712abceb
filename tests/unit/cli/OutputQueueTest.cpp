// The output queue of a station's lines when its reader stops reading: what
// Close's bound leaves unwritten is counted line by line (a line cut short
// counts), and the lines dropped while the queue was full are counted by kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "cli/OutputQueue.h"

namespace {

// A pipe whose reader reads nothing until the test says so.
struct StoppedReader {
    int read = -1;
    int write = -1;
    StoppedReader() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
        read = fds[0];
        write = fds[1];
    }
    ~StoppedReader() {
        ::close(read);
        ::close(write);
    }
    // The whole lines that reached the pipe.
    std::size_t LinesRead() const {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(read, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST(OutputQueue, AStoppedReaderIsToldWhatItMissedAndWhatWasDropped) {
    StoppedReader reader;
    ASSERT_GE(reader.read, 0);
    COutputQueue queue(reader.write, nullptr);
    // A first line longer than the pipe: the pipe takes part of it and the
    // writer waits with it; what follows stays queued.
    queue.Push(std::string(8192, 'y') + "\n", COutputQueue::Keep::Always);
    int inPipe = 0;
    for (int i = 0; i < 5000 && inPipe < 4096; ++i) {
        ::ioctl(reader.read, FIONREAD, &inPipe);
        if (inPipe < 4096) ::usleep(1000);
    }
    ASSERT_EQ(inPipe, 4096) << "the writer filled the pipe";
    const std::string line = std::string(99, 'x') + "\n";
    constexpr std::size_t kKept = COutputQueue::MAX_QUEUED_LINES + 1;
    for (std::size_t i = 1; i < kKept; ++i) queue.Push(line, COutputQueue::Keep::Always);
    // Full of lines never dropped: a droppable line is itself the one to go.
    for (int i = 0; i < 3; ++i) queue.Push("{\"kind\":\"progress\"}\n", COutputQueue::Keep::Progress);
    for (int i = 0; i < 2; ++i) queue.Push("{\"kind\":\"log\"}\n", COutputQueue::Keep::Log);
    EXPECT_EQ(queue.Dropped(COutputQueue::Keep::Progress), 3u);
    EXPECT_EQ(queue.Dropped(COutputQueue::Keep::Log), 2u);
    EXPECT_EQ(queue.Dropped(), 5u);

    queue.Close(50);
    const std::size_t delivered = reader.LinesRead();
    EXPECT_EQ(delivered, 0u) << "the first line was cut short";
    EXPECT_GT(queue.Undelivered(), 0u);
    EXPECT_EQ(delivered + queue.Undelivered(), kKept) << "every line delivered whole or counted";
}

TEST(OutputQueue, AReaderThatReadsEverythingMissesNothing) {
    StoppedReader reader;
    ASSERT_GE(reader.read, 0);
    COutputQueue queue(reader.write, nullptr);
    for (int i = 0; i < 20; ++i) queue.Push("line\n", COutputQueue::Keep::Always);
    queue.Close(5000);
    EXPECT_EQ(queue.Undelivered(), 0u);
    EXPECT_EQ(reader.LinesRead(), 20u);
}

}  // namespace
