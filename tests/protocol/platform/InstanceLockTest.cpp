#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/RaiseRequest.h"
#include "support/TempDir.h"

namespace {

constexpr int kLongWaitMs = 20000;
// A child that is never ended by the test still dies on its own after this.
constexpr unsigned kChildLifeSeconds = 60;

const std::string kTitle = "KTR-Z35R Image Downloader_for OMAP V1.6[Single]";

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    // Starts a process that holds the lock of `title` until it is killed, marked
    // as writing a phone when `writing`. It writes 'r' to `raised` (when given)
    // for each request to come to the front.
    pid_t StartHolder(const std::string& title, bool writing = false, int raised = -1) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(kChildLifeSeconds);
            const int requests = WatchRaiseRequests();
            InstanceLock lock;
            const char answer = lock.Hold(title) && lock.SetWriting(writing) ? 'y' : 'n';
            [[maybe_unused]] ssize_t w = ::write(ready[1], &answer, 1);
            for (;;) {
                pollfd p{requests, POLLIN, 0};
                if (::poll(&p, 1, -1) == 1 && TakeRaiseRequests(requests) && raised >= 0) {
                    w = ::write(raised, "r", 1);
                }
            }
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char answer = 0;
        const bool held =
            ::poll(&p, 1, kLongWaitMs) == 1 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        if (!held) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }

    TempDir dir;
};

TEST_F(InstanceLockTest, NewCopyEndsTheOldOneAndTakesItsPlace) {
    const pid_t old = StartHolder(kTitle);
    ASSERT_GT(old, 0);
    InstanceLock mine;
    EXPECT_FALSE(mine.Hold(kTitle)) << "held by the running copy";

    EXPECT_EQ(EndOlderCopy("KTR-Z35Q Image Rom Update"), OlderCopy::None)
        << "another title: nobody to end";
    ASSERT_EQ(EndOlderCopy(kTitle), OlderCopy::Ended);
    int status = 0;
    ASSERT_EQ(::waitpid(old, &status, 0), old);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    ASSERT_TRUE(mine.Hold(kTitle));
    std::ifstream file(InstanceLockPath(kTitle));
    pid_t written = 0;
    file >> written;
    EXPECT_EQ(written, ::getpid());
}

TEST_F(InstanceLockTest, CopyWritingAPhoneIsLeftRunningAndAskedToComeToTheFront) {
    int raised[2];
    ASSERT_EQ(::pipe(raised), 0);
    const pid_t old = StartHolder(kTitle, true, raised[1]);
    ASSERT_GT(old, 0);
    EXPECT_EQ(EndOlderCopy(kTitle), OlderCopy::Writing);
    pollfd p{raised[0], POLLIN, 0};
    char byte = 0;
    EXPECT_TRUE(::poll(&p, 1, kLongWaitMs) == 1 && ::read(raised[0], &byte, 1) == 1 && byte == 'r');
    EXPECT_EQ(::waitpid(old, nullptr, WNOHANG), 0) << "the writing copy still runs";
    InstanceLock mine;
    EXPECT_FALSE(mine.Hold(kTitle));
    ::kill(old, SIGKILL);
    ::waitpid(old, nullptr, 0);
    ::close(raised[0]);
    ::close(raised[1]);
}

TEST_F(InstanceLockTest, CopyBeingEndedCannotBeginToWrite) {
    // A new copy holds the writing lock while it ends this one: marking this
    // copy writing is refused meanwhile. Idle again, it always succeeds.
    InstanceLock mine;
    ASSERT_TRUE(mine.Hold(kTitle));
    const std::string lock = InstanceLockPath(kTitle);
    const std::string writing = lock.substr(0, lock.size() - 5) + ".writing";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t ender = ::fork();
    if (ender == 0) {
        ::alarm(kChildLifeSeconds);
        const int fd = ::open(writing.c_str(), O_RDWR);
        const char answer = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        [[maybe_unused]] ssize_t w = ::write(ready[1], &answer, 1);
        for (;;) ::pause();
    }
    ASSERT_GT(ender, 0);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_FALSE(mine.SetWriting(true));
    EXPECT_FALSE(mine.Writing());
    ::kill(ender, SIGKILL);
    ::waitpid(ender, nullptr, 0);
    EXPECT_TRUE(mine.SetWriting(true));
    EXPECT_TRUE(mine.Writing());
    EXPECT_TRUE(mine.SetWriting(false));
    EXPECT_FALSE(mine.Writing());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(InstanceLockTest, NoRunningCopyEndsNothing) {
    EXPECT_EQ(EndOlderCopy(kTitle), OlderCopy::None);
    {
        InstanceLock first;
        ASSERT_TRUE(first.Hold(kTitle));
    }
    // The file stays behind with a pid, but nobody holds the lock.
    EXPECT_EQ(EndOlderCopy(kTitle), OlderCopy::None);
    InstanceLock again;
    EXPECT_TRUE(again.Hold(kTitle));
    EXPECT_EQ(EndOlderCopy(kTitle), OlderCopy::None) << "never ends itself";
}

TEST_F(InstanceLockTest, LockFilesLiveInTheUsersOwnDirectory) {
    const std::string path = InstanceLockPath(kTitle);
    EXPECT_EQ(path.rfind(dir.Path() + "/orvane/", 0), 0u) << path;
    EXPECT_NE(InstanceLockPath("other title"), path);

    // A runtime directory that is a symbolic link is not used.
    const std::string link = dir.Path() + "/link";
    std::filesystem::create_directory(dir.Path() + "/real");
    std::filesystem::create_directory_symlink(dir.Path() + "/real", link);
    ::setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
    EXPECT_EQ(InstanceLockDirectory(), "");
    InstanceLock lock;
    EXPECT_FALSE(lock.Hold(kTitle));
    EXPECT_EQ(EndOlderCopy(kTitle), OlderCopy::None);

    // Nor is an "orvane" entry inside it that is a symbolic link.
    ::setenv("XDG_RUNTIME_DIR", (dir.Path() + "/real").c_str(), 1);
    std::filesystem::create_directory_symlink(dir.Path(), dir.Path() + "/real/orvane");
    EXPECT_EQ(InstanceLockDirectory(), "");
}

}  // namespace
