#pragma once
// A file written under a temporary name beside its destination and renamed
// onto it once complete: the destination holds its old contents or the whole
// new file, never a part, and a failed write leaves it as it was.
#include <sys/types.h>

#include <string>

#include "image/FileIo.h"

class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile() { Abandon(); }
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Creates the temporary file in the directory of `destination`, with `mode`
    // (the umask is not applied here: callers pass the mode they want). False
    // when it cannot be created there.
    bool Create(const std::string& destination, mode_t mode);
    int Get() const { return m_fd.Get(); }
    // Flushes and closes the file and renames it onto the destination. False,
    // with the temporary file removed and the destination untouched, when any
    // step failed.
    bool Commit();
    // Closes and removes the temporary file; the destination is untouched.
    void Abandon();

private:
    CFd m_fd;
    std::string m_strTemp;
    std::string m_strDestination;
};

// The mode a new file gets from `mode` under the process's umask.
mode_t MaskedMode(mode_t mode);
