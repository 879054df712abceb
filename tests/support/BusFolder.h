#pragma once
// A temporary folder that is the current directory while it lives (a host
// reads and writes its description and log files there), with the folders of
// a virtual bus in it. The rigs of the station and window tests are built on
// it; their hosts and buses go before it does, and the folder is removed once
// the directory current before is current again.
#include <filesystem>
#include <string>

#include "support/TempDir.h"

struct BusFolder {
    // `prefix` starts the folder's name.
    explicit BusFolder(const std::string& prefix);
    ~BusFolder();
    BusFolder(const BusFolder&) = delete;
    BusFolder& operator=(const BusFolder&) = delete;

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    TempDir tempDir;  // removed last, once the current directory is back
    std::string dir, busDir;
    std::filesystem::path oldCwd;
};
