#include "devices/DeviceBusChoice.h"

#include <cstdio>
#include <cstdlib>

#include "devices/DevicesIni.h"
#include "devices/UdevBus.h"
#include "devices/VirtualBus.h"
#include "platform/HostEnv.h"

std::string ChosenBusDirectory(const std::string& busDirectory) {
    if (!busDirectory.empty()) return busDirectory;
    const char* env = std::getenv("ORVANE_BUS");
    return env != nullptr ? std::string(env) : std::string();
}

std::unique_ptr<IDeviceBus> MakeDeviceBus(const std::string& busDirectory,
                                          std::function<void(const std::string& line)> notes) {
    const std::string directory = ChosenBusDirectory(busDirectory);
    if (!directory.empty()) return std::make_unique<VirtualBus>(directory);
    const HostEnv env = HostEnv::Process();
    DevicesIni devices = LoadDevicesIni(env);
    // Under sudo the file may be root's or the invoking user's: say which.
    if (notes && devices.Found() && env.IsRoot() && !env.Var("SUDO_USER").empty()) {
        notes("phone models read from " + devices.path);
    }
    // The programs have no other channel to the user before a window or a run
    // exists; without this line a phone that is never found only times out.
    if (const std::string problem = DevicesIniProblem(devices); !problem.empty()) {
        std::fprintf(stderr, "orvane: %s\n", problem.c_str());
    }
    auto bus = std::make_unique<UdevBus>(std::move(devices.models));
    bus->SetNoteOutput(std::move(notes));
    return bus;
}
