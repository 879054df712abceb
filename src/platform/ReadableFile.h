#pragma once
// Opening files to read without ever waiting on them. Every file the programs
// read (images, merged images, packages, description files) is opened here:
// a FIFO, a terminal or a device named in its place must not stop a program.
#include <string>

// Opens an existing file of any kind for reading; -1 (errno set) on failure. A
// FIFO without a writer opens at once, a terminal never becomes the controlling
// one, and a read that would wait fails with EAGAIN instead. The caller judges
// what kind of file it got.
int OpenToRead(const std::string& path);

// Opens an existing regular file for reading the same way. Anything else (a
// directory, a FIFO, a device, a link to one of them) is refused without being
// opened, with errno EINVAL: a reader of it could wait for ever or never reach
// an end.
int OpenRegularToRead(const std::string& path);

// True when the open descriptor is a regular file.
bool IsRegularFile(int fd);
