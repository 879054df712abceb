#pragma once
// The station window of the tests: the real dialog with a scripted operator,
// virtual phones on a virtual bus in a BusFolder (the window's state folder
// in it), a clock whose sleeps return at once.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/VirtualBus.h"
#include "ledger/ResultsReader.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "support/BusFolder.h"
#include "support/ImageSet.h"
#include "support/QtOperator.h"
#include "support/ScriptedDlg.h"
#include "support/SteppedClock.h"
#include "support/WaitFor.h"
#include "ui/StationLayout.h"
#include "ui/StationWindow.h"
#include "ui/widgets/QtTestApp.h"

// A phone's port waits this long in the station before it ends port_never_came.
inline constexpr std::uint64_t kPortWaitMs = 600000;

struct StationRig : BusFolder {
    StationRig() : BusFolder("orvane-stationwin") {
        TestApp();
        images.WriteTo(dir);
        bus = std::make_unique<VirtualBus>(busDir);
        MakeWindow();
    }
    // A new window in place of the one there: the program started again, on
    // the same state folder.
    void MakeWindow() {
        window.reset();
        auto scripted = std::make_unique<ScriptedDlg>(Variant::Downloader, StationDialog());
        dlg = scripted.get();
        window = std::make_unique<COrvaneStationWindow>(*bus, clock, std::move(scripted));
        window->SetStateFolder(dir + "/state");
        window->SetPortWaitMs(kPortWaitMs);
    }
    ~StationRig() {
        window.reset();
        bus.reset();
    }
    void Start(const StationStartArgs& args = {}) {
        window->Start(args);
        window->Dlg().show();
    }
    // Chooses the three images through Step 1's buttons.
    void ChooseImages() {
        for (auto [id, name] : {std::pair{IDC_EBOOT_BUTTON, "e.nb0"}, {IDC_PDA_BUTTON, "p.bin"},
                                {IDC_PHONE_BUTTON, "m.bin"}}) {
            dlg->answers.push_back(dir + "/" + name);
            Click(id);
        }
    }
    void Click(int id) { ASSERT_TRUE(ClickButton(*dlg, id)) << "not an enabled button: " << id; }
    bool RunUntil(const std::function<bool()>& done, int ms = 60000) { return RunQtUntil(done, ms); }

    // A virtual phone at entry `index` on socket `usbPath`, with its modem port COM `com`.
    std::unique_ptr<PhoneSim> Plug(unsigned index, int com, const std::string& usbPath,
                                   IClock* phoneClock = nullptr,
                                   const std::function<void(PhoneSimConfig&)>& fault = {}) {
        PhoneSimConfig cfg = images.Phone(busDir);
        cfg.interfaceIndex = index;
        cfg.comPort = com;
        cfg.usbPath = usbPath;
        cfg.clock = phoneClock ? phoneClock : &phoneFake;
        if (fault) fault(cfg);
        auto phone = std::make_unique<PhoneSim>(cfg);
        EXPECT_TRUE(phone->Start()) << phone->Error();
        return phone;
    }
    // The window's record of the phone at `usbPath` (a copy; number 0 when none).
    StationPhone PhoneAt(const std::string& usbPath) const {
        StationPhone found;
        for (const StationPhone& p : window->Phones()) {
            if (p.usbPath == usbPath) found = p;
        }
        return found;
    }
    std::map<std::string, ResultRow> Ledger() const {
        std::map<std::string, ResultRow> rows;
        int unreadable = 0;
        std::string error;
        EXPECT_TRUE(ReadResultsFile(
            window->ResultsPath(), [&](const ResultRow& r) { rows[r.usbPath] = r; }, unreadable,
            error))
            << error;
        EXPECT_EQ(unreadable, 0);
        return rows;
    }
    // Every record of the window's results file, begins included, in order.
    std::vector<ResultRow> Records() const {
        std::vector<ResultRow> records;
        int unreadable = 0;
        std::string error;
        EXPECT_TRUE(ReadLedgerFile(
            window->ResultsPath(), [&](const ResultRow& r) { records.push_back(r); }, unreadable,
            error))
            << error;
        return records;
    }

    ImageSet images{5000, 40000, 0x00380000 + 8192};
    SteppedClock clock;
    FakeClock phoneFake;
    std::unique_ptr<VirtualBus> bus;
    ScriptedDlg* dlg = nullptr;
    std::unique_ptr<COrvaneStationWindow> window;
};

