#pragma once
// A station on a virtual bus in a temporary directory, with the poll loop and a
// recording view; the test plays the operator. The current directory is the
// temporary directory while the rig lives (the station reads and writes its
// description and log files there).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/station/RecordingView.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "platform/VirtualBus.h"
#include "station/Station.h"

inline std::string MakeTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "orvane-station-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    return made ? std::string(made) : std::string();
}

inline std::vector<BYTE> Pattern(std::size_t size, unsigned seed) {
    std::vector<BYTE> bytes(size);
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<BYTE>(x >> 16);
    }
    return bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct StationRig {
    explicit StationRig(Variant variant = Variant::Downloader, IClock* clockOverride = nullptr)
        : dir(MakeTempDir()),
          busDir(dir + "/bus"),
          oldCwd(std::filesystem::current_path()),
          clock(clockOverride ? *clockOverride : SteadyClock::Instance()) {
        std::filesystem::create_directories(busDir + "/interfaces/" + GUID_PDA_DOWNLOAD);
        std::filesystem::create_directories(busDir + "/ports");
        std::filesystem::current_path(dir);
        bus = std::make_unique<VirtualBus>(busDir);
        station = std::make_unique<COrvaneStation>(variant, view, loop, *bus, clock);
    }
    ~StationRig() {
        station.reset();
        std::filesystem::current_path(oldCwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void Init(const std::string& package = "/proc/self/exe") {
        station->OnInitDialog(package);
        loop.Watch(bus->PollFd(), [this] { station->OnBusReadable(); });
        loop.Pump();
    }
    // Runs the loop until `done` or `ms` have passed.
    bool RunUntil(const std::function<bool()>& done, int ms = 20000) {
        return loop.RunUntil(done, ms);
    }
    void Settle(int ms = 300) {
        loop.RunUntil([] { return false; }, ms);
    }
    // Chooses a file through the button's handler.
    void Choose(void (COrvaneStation::*handler)(), std::optional<std::string> path) {
        view.answers.push_back(std::move(path));
        (station.get()->*handler)();
    }
    void Click(int box, bool on) {
        view.checked[box] = on;
        station->OnCheckBoxClicked(box);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    std::string dir, busDir;
    std::filesystem::path oldCwd;
    IClock& clock;
    RecordingView view;
    PollMessageLoop loop;
    std::unique_ptr<VirtualBus> bus;
    std::unique_ptr<COrvaneStation> station;
};
