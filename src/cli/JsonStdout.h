#pragma once
// Standard output kept for JSON lines alone. While one lives, descriptor 1
// points at standard error, so that whatever else the process prints there
// (the USB link's open messages) cannot mix with the JSON lines; Stream()
// writes to the real standard output. Restored when it goes.
#include <ostream>
#include <streambuf>

class CJsonStdout {
public:
    CJsonStdout();
    ~CJsonStdout();
    CJsonStdout(const CJsonStdout&) = delete;
    CJsonStdout& operator=(const CJsonStdout&) = delete;

    std::ostream& Stream() { return m_stream; }
    // The descriptor of the real standard output.
    int Fd() const { return m_fd < 0 ? 1 : m_fd; }

private:
    // Unbuffered writes to a descriptor; the JSON writer flushes each line.
    class FdBuf final : public std::streambuf {
    public:
        explicit FdBuf(int fd) : m_fd(fd) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* data, std::streamsize count) override;

    private:
        int m_fd;
        bool m_bFailed = false;  // a write failed: the reader is gone
    };

    int m_fd;  // the real standard output
    FdBuf m_buf;
    std::ostream m_stream;
};
