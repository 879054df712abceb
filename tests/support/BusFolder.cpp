/*
 * Enters a fresh temporary folder holding a bus's folders, and leaves it again before tempDir is
 * destroyed.
 */
#include "support/BusFolder.h"

#include "support/BusDirs.h"

BusFolder::BusFolder(const std::string& prefix)
    : tempDir(prefix),
      dir(tempDir.Path()),
      busDir(dir + "/bus"),
      oldCwd(std::filesystem::current_path()) {
    CreateBusDirs(busDir);
    std::filesystem::current_path(dir);
}

BusFolder::~BusFolder() { std::filesystem::current_path(oldCwd); }
