// The append path of a station's ledger: a file only ever holds whole lines.
// A line that does not fit (the file size limit stands in for a full disk: the
// write goes in part, then fails) leaves nothing of itself, and a fragment an
// earlier crash left never swallows the next line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "ledger/LineAppender.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// The process may write files up to `bytes` long while it lives; a write past
// that goes in part and then fails with EFBIG (SIGXFSZ ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldSignal);
    }
    bool Set() const { return m_set; }

private:
    rlimit m_old{};
    sighandler_t m_oldSignal = SIG_DFL;
    bool m_set = false;
};

struct AppendCase {
    const char* name;
    const char* before;  // the file's text when it is opened
    long limit;          // bytes the file may grow to while the first line is appended; -1: none
    bool firstTaken;     // the first line went in
    const char* after;   // the file's text once a second line went in without a limit
};

const AppendCase kCases[] = {
    {"a new file", "", -1, true, "{\"a\":1}\n{\"b\":2}\n"},
    {"after whole lines", "{\"x\":0}\n", -1, true, "{\"x\":0}\n{\"a\":1}\n{\"b\":2}\n"},
    {"a fragment left by a crash ends before the line", "{\"x\":0}\n{\"cut", -1, true,
     "{\"x\":0}\n{\"cut\n{\"a\":1}\n{\"b\":2}\n"},
    {"no room for the whole line: nothing of it stays", "{\"x\":0}\n", 12, false,
     "{\"x\":0}\n{\"b\":2}\n"},
    {"no room for a byte", "{\"x\":0}\n", 8, false, "{\"x\":0}\n{\"b\":2}\n"},
    {"no room after a fragment: it still never swallows a line", "{\"cut", 7, false,
     "{\"cut\n{\"b\":2}\n"},
};

TEST(LineAppender, TheFileHoldsWholeLinesOnly) {
    TempDir dir;
    for (const AppendCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "results.jsonl";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.before;
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        CLineAppender appender(fd);
        if (c.limit >= 0) {
            FileSizeLimit limit(static_cast<rlim_t>(c.limit));
            ASSERT_TRUE(limit.Set());
            errno = 0;
            EXPECT_EQ(appender.Append("{\"a\":1}"), c.firstTaken);
            EXPECT_EQ(errno, EFBIG);
            EXPECT_EQ(ReadText(path), c.before) << "the file as it was";
        } else {
            EXPECT_TRUE(appender.Append("{\"a\":1}"));
        }
        EXPECT_TRUE(appender.Append("{\"b\":2}"));
        EXPECT_EQ(ReadText(path), c.after);
        ::close(fd);
    }
}

}  // namespace
