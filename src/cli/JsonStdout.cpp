#include "cli/JsonStdout.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace {
// Takes the descriptor of the real standard output and points 1 at standard
// error; -1 (and nothing changed) when that fails.
int TakeStdout() {
    std::cout.flush();
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    if (fd < 0) return -1;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

CJsonStdout::CJsonStdout()
    : m_fd(TakeStdout()), m_buf(m_fd < 0 ? STDOUT_FILENO : m_fd), m_stream(&m_buf) {}

CJsonStdout::~CJsonStdout() {
    if (m_fd < 0) return;
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(m_fd, STDOUT_FILENO);
    ::close(m_fd);
}

CJsonStdout::FdBuf::int_type CJsonStdout::FdBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize CJsonStdout::FdBuf::xsputn(const char* data, std::streamsize count) {
    std::streamsize done = 0;
    if (m_bFailed) return count;
    while (done < count) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reader went away: said once, and the lines after it are let go.
            if (!m_bFailed) {
                m_bFailed = true;
                constexpr char kGone[] =
                    "standard output failed: no more JSON lines are written there; the run goes on\n";
                [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, kGone, sizeof kGone - 1);
            }
            return count;
        }
        done += n;
    }
    return done;
}
