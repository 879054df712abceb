// The single-copy rule with real processes: a second engineering downloader
// (single window or station window) ends an idle first; two user upgraders
// run side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/BusDirs.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#if defined(ORVANE_EXE) && defined(UPGRADER_EXE)
namespace {
// How often the test looks at a child process while it waits for it.
constexpr int kPollMs = 20;
constexpr int kStartBoundMs = 20000;

struct Child {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;

    // `station`: the engineering downloader's station window (--station).
    Child(const char* exe, const std::string& runtimeDir, const std::string& busDir,
          bool station = false) {
        std::vector<const char*> argv = {exe, "--bus", busDir.c_str()};
        if (station) argv.push_back("--station");
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            unsetenv("ORVANE_BUS");
            execv(exe, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
    }
    ~Child() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    // Reaps the child if it has ended; true when it has.
    bool Ended() {
        if (reaped) return true;
        if (waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        return reaped;
    }
    // The program is up: it watches the bus (an inotify descriptor), which it
    // does only after the single-copy step.
    bool Up() const {
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code ec2;
            if (std::filesystem::read_symlink(e.path(), ec2).string() == "anon_inode:inotify")
                return true;
        }
        return false;
    }
};

// A runtime directory and a bus for the programs, removed afterwards.
struct Dirs {
    TempDir temp{"orvane-ui"};
    std::string dir = temp.Path();
    std::string bus = dir + "/bus";
    Dirs() { CreateBusDirs(bus); }
};
}  // namespace

TEST(SingleCopy, SecondDownloaderEndsTheFirst) {
    struct Case {
        const char* name;
        bool firstStation, secondStation;
    } cases[] = {
        {"single window after single window", false, false},
        {"station window after single window", false, true},
        {"station window after station window", true, true},
        {"single window after station window", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dirs d;
        Child first(ORVANE_EXE, d.dir, d.bus, c.firstStation);
        ASSERT_TRUE(WaitFor([&] { return first.Up() || first.Ended(); }, kStartBoundMs, kPollMs));
        ASSERT_FALSE(first.Ended());
        Child second(ORVANE_EXE, d.dir, d.bus, c.secondStation);
        ASSERT_TRUE(WaitFor([&] { return first.Ended(); }, kStartBoundMs, kPollMs));
        EXPECT_TRUE(WIFSIGNALED(first.status) && WTERMSIG(first.status) == SIGKILL);
        ASSERT_TRUE(WaitFor([&] { return second.Up() || second.Ended(); }, kStartBoundMs, kPollMs));
        EXPECT_FALSE(second.Ended());
    }
}

TEST(SingleCopy, TwoUpgradersRunSideBySide) {
    Dirs d;
    Child first(UPGRADER_EXE, d.dir, d.bus);
    ASSERT_TRUE(WaitFor([&] { return first.Up() || first.Ended(); }, kStartBoundMs, kPollMs));
    Child second(UPGRADER_EXE, d.dir, d.bus);
    ASSERT_TRUE(WaitFor([&] { return second.Up() || second.Ended(); }, kStartBoundMs, kPollMs));
    EXPECT_FALSE(second.Ended());
    EXPECT_FALSE(first.Ended());
}
#endif
