#pragma once
// Appends lines to a ledger file (one JSON line per record) so that the file
// only ever holds whole lines: a line is written whole and synced, or the file
// is cut back to where it ended before (a full disk, a size limit, a failed
// sync). A file that already ends in a fragment (a crash in the middle of an
// earlier line) gets a line end first, so that the fragment never swallows the
// next line.
//
// One writer per file: the station holds a lock on it (ResultsFile), so the
// length before a write is the length the write began at.
#include <string_view>

class CLineAppender {
public:
    // `fd`: the file, opened to append; stays owned by the caller.
    explicit CLineAppender(int fd = -1);

    // `line` (without its line end) appended whole and synced. False with
    // errno set when it could not be: the file then ends where it ended before.
    bool Append(std::string_view line);

    // The file ends in a fragment that the next line must not continue.
    bool EndsInFragment() const { return m_fragment; }

private:
    int m_fd;
    bool m_fragment = false;
};
