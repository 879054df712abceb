#pragma once
// Small POSIX file helpers for the image tools: an owning descriptor, opening
// files to read without ever waiting on them, whole reads and writes that ride
// over EINTR, and size queries.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ReadableFile.h"

class CFd {
public:
    CFd() = default;
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() { Close(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    CFd(CFd&& other) noexcept : m_fd(other.Release()) {}
    CFd& operator=(CFd&& other) noexcept;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release();
    // Closes the descriptor; false when close reported an error (a write that
    // the file system could not complete).
    bool Close();

private:
    int m_fd = -1;
};

// Opens an existing file for reading without waiting on it (OpenToRead); the
// caller judges what kind of file it got.
CFd OpenForRead(const std::string& path);
// Opens an existing regular file for reading without waiting on it; anything
// else is refused with errno EINVAL (OpenRegularToRead).
CFd OpenRegularForRead(const std::string& path);
// Creates (or truncates) a file for writing with the given mode (umask applies).
CFd CreateForWrite(const std::string& path, mode_t mode = 0644);

// Creates a new file for writing; fails (errno EEXIST) when the name is taken,
// a symbolic link included.
CFd CreateNewForWrite(const std::string& path, mode_t mode = 0644);

// Reads until `len` bytes arrived or the end of the file; -1 on a read error.
long long ReadFull(int fd, void* dst, std::size_t len);
// Writes all `len` bytes; returns how many were written before an error.
std::size_t WriteFull(int fd, const void* src, std::size_t len);

// Total length of the open file, or -1 when it cannot be had.
long long FileLength(int fd);
// Bytes from the current position to the end of a regular file; -1 when the
// descriptor is not a regular file or its position cannot be had.
long long BytesLeft(int fd);

// True when the two open descriptors are the same file.
bool SameFile(int a, int b);
// True when `path` names the file open as `fd`.
bool IsSameFile(const std::string& path, int fd);

// Little-endian words of the file formats.
inline std::uint32_t GetLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutLe32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
