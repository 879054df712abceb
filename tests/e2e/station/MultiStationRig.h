#pragma once
// A multi-phone station on a virtual bus in a BusFolder, on a clock whose
// sleeps return at once (the phones' own is a fake one): the images and
// options are chosen in a station of their own (through its buttons, as
// `orvane-cli station` does), the virtual phones are started by the test, and
// every run event is kept.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/VirtualBus.h"
#include "e2e/station/RecordingView.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "platform/PollMessageLoop.h"
#include "station/MultiStation.h"
#include "station/Station.h"
#include "support/BusFolder.h"
#include "support/FakeBus.h"
#include "support/ImageSet.h"
#include "support/LoopUntil.h"
#include "support/SteppedClock.h"

struct MultiStationRig : BusFolder {
    MultiStationRig() : BusFolder("orvane-multi") {
        images.WriteTo(dir);
    }
    ~MultiStationRig() { station.reset(); }

    // Chooses the images named (and the EFS clear) through the selection's buttons.
    void Choose(bool eboot, bool pda, bool phone, bool efsClear = false) {
        auto choose = [&](void (COrvaneStation::*handler)(), const char* name) {
            view.answers.push_back(Path(name));
            (selection.*handler)();
        };
        if (eboot) choose(&COrvaneStation::OnEbootImage, "e.nb0");
        if (pda) choose(&COrvaneStation::OnPdaImage, "p.bin");
        if (phone) choose(&COrvaneStation::OnPhoneImage, "m.bin");
        if (efsClear) {
            view.checked[IDC_EFS_CLEAR] = true;
            selection.OnCheckBoxClicked(IDC_EFS_CLEAR);
        }
    }
    // Starts the multi-phone station watching the bus (with `guard` as its run guard).
    void Start(CMultiStation::Options options = {}, std::shared_ptr<IRunGuard> guard = nullptr) {
        station = std::make_unique<CMultiStation>(selection, loop, bus, clock, options);
        station->SetRunGuard(std::move(guard));
        station->SetRunEventListener([this](const RunEvent& e) { events.push_back(e); });
        station->Start();
        loop.Watch(bus.PollFd(), [this] { station->OnBusReadable(); });
    }
    // Runs the station's loop until `done` or `ms` have passed.
    bool RunUntil(const std::function<bool()>& done, int ms = 60000) {
        return RunLoopUntil(loop, done, ms);
    }
    // A virtual phone on the bus at entry `index`, COM `com` and `usbPath`,
    // expecting the images chosen; its waits are the fake clock's (or `phoneClock`).
    PhoneSimConfig Phone(unsigned index, int com, const std::string& usbPath,
                         IClock* phoneClock = nullptr) {
        PhoneSimConfig cfg = images.Phone(busDir);
        cfg.interfaceIndex = index;
        cfg.comPort = com;
        cfg.usbPath = usbPath;
        cfg.clock = phoneClock ? phoneClock : &phoneFake;
        return cfg;
    }

    // The events of `kind` (of the phone at `usbPath`, when given).
    std::vector<RunEvent> Events(RunEventKind kind, const std::string& usbPath = "*") const {
        std::vector<RunEvent> found;
        for (const RunEvent& e : events) {
            if (e.kind == kind && (usbPath == "*" || e.usbPath == usbPath)) found.push_back(e);
        }
        return found;
    }
    bool Has(RunEventKind kind, const std::string& usbPath, RunPhase phase = RunPhase::None) const {
        for (const RunEvent& e : Events(kind, usbPath)) {
            if (phase == RunPhase::None || e.phase == phase) return true;
        }
        return false;
    }
    // The station's record of the phone at `usbPath` (the latest), or null.
    const StationPhone* PhoneAt(const std::string& usbPath) const {
        const StationPhone* found = nullptr;
        for (const StationPhone& p : station->Phones()) {
            if (p.usbPath == usbPath) found = &p;
        }
        return found;
    }

    ImageSet images{5000, 40000, 0x00380000 + 8192};
    SteppedClock clock;   // the station's, shared by its phones' slots
    FakeClock phoneFake;  // the phones'
    RecordingView view;
    PollMessageLoop selectionLoop;
    FakeBus noDevices;  // the selection's station sees no device
    COrvaneStation selection{Variant::Downloader, view, selectionLoop, noDevices, clock};
    PollMessageLoop loop;
    VirtualBus bus{busDir};
    std::unique_ptr<CMultiStation> station;
    std::vector<RunEvent> events;
};
