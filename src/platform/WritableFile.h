#pragma once
// Judging and opening the files the programs write. Every output (a merged
// image, a flash-store merge, a package, the device log) goes through here, as
// every input goes through ReadableFile: a FIFO, a device or a directory named
// in its place is refused at once and never opened. Opening a FIFO to write
// waits for a reader, and writing a device acts on the device.
#include <sys/types.h>

#include <string>

// The file an output path names.
struct OutputTarget {
    std::string strPath;  // links followed to an existing file; the path as given otherwise
    bool bExists = false;  // a regular file is there now
    mode_t mode = 0;       // its permission bits, when it exists
};

// Judges `path` as an output without opening anything. False, with errno set,
// when nothing may be written there: ENOENT for an empty path, EINVAL for
// anything there that is not a regular file (a directory, a FIFO, a device, a
// socket, or a link to one), EACCES for a regular file this user may not write.
bool JudgeOutput(const std::string& path, OutputTarget& target);

// Opens a file to append to, creating it (with `mode` less the umask) when it
// is not there, without ever waiting on it. -1 (errno set) when JudgeOutput
// refuses the path or the file cannot be opened.
int OpenToAppend(const std::string& path, mode_t mode = 0644);
