#include "platform/InstanceLock.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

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

    // Starts a process that holds the lock of `title` until it is killed.
    pid_t StartHolder(const std::string& title) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(kChildLifeSeconds);
            InstanceLock lock;
            const char answer = lock.Hold(title) ? 'y' : 'n';
            [[maybe_unused]] ssize_t w = ::write(ready[1], &answer, 1);
            for (;;) ::pause();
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

    EXPECT_FALSE(EndOlderCopy("KTR-Z35Q Image Rom Update")) << "another title: nobody to end";
    ASSERT_TRUE(EndOlderCopy(kTitle));
    int status = 0;
    ASSERT_EQ(::waitpid(old, &status, 0), old);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    ASSERT_TRUE(mine.Hold(kTitle));
    std::ifstream file(InstanceLockPath(kTitle));
    pid_t written = 0;
    file >> written;
    EXPECT_EQ(written, ::getpid());
}

TEST_F(InstanceLockTest, NoRunningCopyEndsNothing) {
    EXPECT_FALSE(EndOlderCopy(kTitle));
    {
        InstanceLock first;
        ASSERT_TRUE(first.Hold(kTitle));
    }
    // The file stays behind with a pid, but nobody holds the lock.
    EXPECT_FALSE(EndOlderCopy(kTitle));
    InstanceLock again;
    EXPECT_TRUE(again.Hold(kTitle));
    EXPECT_FALSE(EndOlderCopy(kTitle)) << "never ends itself";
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
    EXPECT_FALSE(EndOlderCopy(kTitle));

    // Nor is an "orvane" entry inside it that is a symbolic link.
    ::setenv("XDG_RUNTIME_DIR", (dir.Path() + "/real").c_str(), 1);
    std::filesystem::create_directory_symlink(dir.Path(), dir.Path() + "/real/orvane");
    EXPECT_EQ(InstanceLockDirectory(), "");
}

}  // namespace
