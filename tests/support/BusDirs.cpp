/*
 * Makes the interface class folder and the ports folder below one bus directory, stopping at the
 * first failure.
 */
#include "support/BusDirs.h"

#include <filesystem>

#include "devices/DeviceBus.h"

bool CreateBusDirs(const std::string& busDir) {
    std::error_code ec;
    std::filesystem::create_directories(busDir + "/interfaces/" + GUID_PDA_DOWNLOAD, ec);
    if (ec) return false;
    std::filesystem::create_directories(busDir + "/ports", ec);
    return !ec;
}
