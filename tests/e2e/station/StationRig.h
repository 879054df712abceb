#pragma once
// A station on a virtual bus in a BusFolder (the station reads and writes its
// description and log files there), with the poll loop and a recording view;
// the test plays the operator.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/VirtualBus.h"
#include "e2e/station/RecordingView.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "station/Station.h"
#include "support/BusFolder.h"
#include "support/Files.h"
#include "support/LoopUntil.h"
#include "support/Pattern.h"

struct StationRig : BusFolder {
    explicit StationRig(Variant variant = Variant::Downloader, IClock* clockOverride = nullptr)
        : BusFolder("orvane-station"),
          clock(clockOverride ? *clockOverride : SteadyClock::Instance()) {
        bus = std::make_unique<VirtualBus>(busDir);
        station = std::make_unique<COrvaneStation>(variant, view, loop, *bus, clock);
    }
    ~StationRig() { station.reset(); }

    void Init(const std::string& package = "/proc/self/exe") {
        station->OnInitDialog(package);
        loop.Watch(bus->PollFd(), [this] { station->OnBusReadable(); });
        loop.Pump();
    }
    // The window closes (its close answered Yes): device events end, every
    // downloader is stopped and destroyed, and the bus is watched no more.
    void Close() {
        loop.Unwatch(bus->PollFd());
        station->OnClose();
        station->DestroyWindow();
        station->OnDestroy();
    }
    // Runs the loop until `done` or `ms` have passed.
    bool RunUntil(const std::function<bool()>& done, int ms = 20000) {
        return RunLoopUntil(loop, done, ms);
    }
    void Settle(int ms = 300) {
        loop.RunUntil([] { return false; }, ms);
    }
    // Chooses a file through the button's handler.
    void Choose(void (COrvaneStation::*handler)(), std::optional<std::string> path) {
        view.answers.push_back(std::move(path));
        (station.get()->*handler)();
    }
    // Chooses the three images an ImageSet writes into the directory.
    void ChooseImages() {
        Choose(&COrvaneStation::OnEbootImage, Path("e.nb0"));
        Choose(&COrvaneStation::OnPdaImage, Path("p.bin"));
        Choose(&COrvaneStation::OnPhoneImage, Path("m.bin"));
    }
    // Writes `bytes` as the file `name` in the directory and chooses it through the
    // button's handler; false (nothing chosen) when the file could not be written.
    bool ChooseNewFile(void (COrvaneStation::*handler)(), const std::string& name,
                       const std::vector<BYTE>& bytes) {
        if (!WriteBytes(Path(name), bytes)) return false;
        Choose(handler, Path(name));
        return true;
    }
    void Click(int box, bool on) {
        view.checked[box] = on;
        station->OnCheckBoxClicked(box);
    }

    IClock& clock;
    RecordingView view;
    PollMessageLoop loop;
    std::unique_ptr<VirtualBus> bus;
    std::unique_ptr<COrvaneStation> station;
};

// The clock of a FastStationRig, made before the rig's station.
struct RigFakeClock {
    FakeClock fakeClock;  // returns at once and records each sleep
};

// A started station whose waits return at once; the test plays the operator.
struct FastStationRig : RigFakeClock, StationRig {
    explicit FastStationRig(Variant variant = Variant::Downloader)
        : StationRig(variant, &fakeClock) {
        Init();
    }
};
