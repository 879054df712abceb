#include "platform/DeviceBusChoice.h"

#include <cstdlib>

#include "platform/UdevBus.h"
#include "platform/VirtualBus.h"

std::string ChosenBusDirectory(const std::string& busDirectory) {
    if (!busDirectory.empty()) return busDirectory;
    const char* env = std::getenv("ORVANE_BUS");
    return env != nullptr ? std::string(env) : std::string();
}

std::unique_ptr<IDeviceBus> MakeDeviceBus(const std::string& busDirectory) {
    const std::string directory = ChosenBusDirectory(busDirectory);
    if (!directory.empty()) return std::make_unique<VirtualBus>(directory);
    return std::make_unique<UdevBus>();
}
