#include "support/ChildProcess.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/Files.h"

extern char** environ;

namespace {

// How often a wait looks whether the program has ended.
constexpr int kReapPollMs = 5;

std::vector<std::string> Environment(const ChildOptions& options) {
    std::vector<std::string> env;
    auto replaced = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=')) + "=";
        for (const std::string& e : options.setEnv) {
            if (e.rfind(name, 0) == 0) return true;
        }
        for (const std::string& n : options.unsetEnv) {
            if (n + "=" == name) return true;
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e)) env.emplace_back(*e);
    }
    env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                           const ChildOptions& options) {
    std::vector<std::string> argvText{exe};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = Environment(options);
    std::vector<char*> argv = Pointers(argvText);
    std::vector<char*> envp = Pointers(envText);
    const std::string out = m_dir / "out", err = m_dir / "err";
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int inFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The program's directory is opened here and entered with fchdir: under a
    // device testbed's preload library chdir takes a lock, which another thread
    // of the test may hold at the fork, and the child would wait for it forever.
    const int cwdFd =
        options.cwd.empty() ? -1 : ::open(options.cwd.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outFd < 0 || errFd < 0 || inFd < 0 || (!options.cwd.empty() && cwdFd < 0)) {
        for (int fd : {outFd, errFd, inFd, cwdFd}) {
            if (fd >= 0) ::close(fd);
        }
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls from here: the test has other threads.
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // Nothing else of the test's leaks into the program (pseudo-terminal
        // masters of a testbed would keep its ttys from ever ending).
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        for (int fd : options.inherit) ::fcntl(fd, F_SETFD, 0);
        if (cwdFd >= 0 && ::fchdir(cwdFd) != 0) ::_exit(126);
        if (options.fileModesHold) {
            // Out of the bounding set, root's program does not get them at exec.
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        }
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    for (int fd : {outFd, errFd, inFd, cwdFd}) {
        if (fd >= 0) ::close(fd);
    }
}

ChildProcess::~ChildProcess() { Kill(); }

std::optional<int> ChildProcess::Wait(int boundMs) {
    if (m_status || m_pid <= 0) return m_status;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(kReapPollMs));
    }
}

bool ChildProcess::Running() { return m_pid > 0 && !Wait(0); }

void ChildProcess::Kill() {
    if (!Running()) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_status = -SIGKILL;
}

std::string ChildProcess::Out() const { return ReadText(m_dir / "out"); }
std::string ChildProcess::Err() const { return ReadText(m_dir / "err"); }
