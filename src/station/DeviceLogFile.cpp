// The device-event log file: one record appended per call, the file opened and
// closed around each record. Line ends are written as a text-mode file on the
// original platform wrote them (every LF preceded by CR), so a record that ends
// with CR LF ends with CR CR LF in the file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "image/FileIo.h"
#include "platform/WritableFile.h"
#include "station/Station.h"

namespace {
// Records are formatted into a buffer of this size; a longer text is cut.
constexpr std::size_t LOG_RECORD_BUFFER = 512;
}  // namespace

void COrvaneStation::WriteLogFile(const char* format, ...) {
    if (!Engineering()) return;  // the upgrader keeps no log file
    char record[LOG_RECORD_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(record, sizeof record, format, args);
    va_end(args);

    std::string bytes;
    for (const char* p = record; *p; ++p) {
        if (*p == '\n') bytes += '\r';
        bytes += *p;
    }
    // A FIFO or device of that name is refused, never waited on.
    const int fd = OpenToAppend(DEVICE_LOG_FILE);
    if (fd < 0) return;  // a record that cannot be written is lost without a word
    WriteFull(fd, bytes.data(), bytes.size());
    ::close(fd);
}
