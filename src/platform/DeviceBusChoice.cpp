#include "platform/DeviceBusChoice.h"

#include <cstdio>
#include <cstdlib>

#include "platform/DevicesIni.h"
#include "platform/HostEnv.h"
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
    DevicesIni devices = LoadDevicesIni(HostEnv::Process());
    // The programs have no other channel to the user before a window or a run
    // exists; without this line a phone that is never found only times out.
    if (const std::string problem = DevicesIniProblem(devices); !problem.empty()) {
        std::fprintf(stderr, "orvane: %s\n", problem.c_str());
    }
    return std::make_unique<UdevBus>(std::move(devices.models));
}
