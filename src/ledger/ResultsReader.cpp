#include "ledger/ResultsReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/FileIo.h"

namespace {
// A results line is well under this; a longer one is no results line, and is
// skipped without being held whole.
constexpr std::size_t kMaxLine = 1 << 16;
constexpr std::size_t kReadPiece = 1 << 16;

// Reads `fd` line by line; `onLine` gets each line of at most kMaxLine bytes,
// `onLong` is told of each longer one. False on a read error.
template <typename OnLine, typename OnLong>
bool ForEachLine(int fd, OnLine onLine, OnLong onLong) {
    std::string line;
    bool overlong = false;
    char piece[kReadPiece];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (piece[i] == '\n') {
                if (overlong) {
                    onLong();
                } else {
                    onLine(line);
                }
                line.clear();
                overlong = false;
            } else if (!overlong) {
                line += piece[i];
                if (line.size() > kMaxLine) {
                    overlong = true;
                    line.clear();
                }
            }
        }
    }
    if (overlong) {
        onLong();
    } else if (!line.empty()) {
        onLine(line);
    }
    return true;
}
}  // namespace

bool ReadResultsFile(const std::string& path, const std::function<void(const ResultRow&)>& onRow,
                     int& unreadable, std::string& error) {
    CFd fd = OpenRegularForRead(path);
    if (!fd.IsOpen()) {
        error = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    const bool read = ForEachLine(
        fd.Get(),
        [&](const std::string& line) {
            if (line.empty() || line == "\r") return;
            ResultRow row;
            if (!ParseResultRow(line, row)) {
                ++unreadable;
                return;
            }
            onRow(row);
        },
        [&] { ++unreadable; });
    if (!read) error = std::strerror(errno);
    return read;
}
