#pragma once
// A file written under a temporary name beside its destination and renamed
// onto it once complete: the destination holds its old contents or the whole
// new file, never a part, and a failed write leaves it as it was. Every output
// of the image tools is written this way, so an output that is also one of
// their inputs is read whole before it is replaced.
#include <sys/types.h>

#include <string>

#include "image/FileIo.h"

// The permissions the new file takes.
enum class OutputMode {
    KeepExisting,  // those of the file it replaces; the mode given for a new one
    Given,         // the mode given, always
};

class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile() { Abandon(); }
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Judges `destination` as an output (JudgeOutput: a directory, a FIFO or a
    // device there is refused at once, never opened, and so is a file this
    // user may not write), then creates the temporary file beside the file it
    // names, links followed. The umask is not applied to `mode`: callers pass
    // the mode they want. False, with nothing created, when the destination is
    // refused or the temporary file cannot be made.
    bool Create(const std::string& destination, mode_t mode,
                OutputMode rule = OutputMode::KeepExisting);
    // Creates the temporary file beside the name `destination` itself, links
    // not followed: the commit puts the file in the place of the name, so a
    // link there is replaced, never written through. The umask is not applied
    // to `mode`. False, with nothing created, when a directory has the name or
    // the temporary file cannot be made.
    bool CreateInPlaceOf(const std::string& destination, mode_t mode);
    int Get() const { return m_fd.Get(); }
    // The file the commit replaces (or makes): the destination, links followed.
    const std::string& Destination() const { return m_strDestination; }
    // Flushes and closes the file and renames it onto the destination. False,
    // with the temporary file removed and the destination untouched, when any
    // step failed.
    bool Commit();
    // Closes and removes the temporary file; the destination is untouched.
    void Abandon();

private:
    bool MakeTemp(const std::string& destination, mode_t mode);

    CFd m_fd;
    std::string m_strTemp;
    std::string m_strDestination;
};

// The mode a new file gets from `mode` under the process's umask.
mode_t MaskedMode(mode_t mode);
