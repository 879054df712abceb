#pragma once
// A whole main window (dialog, station, Qt message loop) on a virtual bus in a
// BusFolder. The
// dialog answers file choices from a script and records its message boxes
// instead of showing them; everything else is the real window.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "devices/VirtualBus.h"
#include "support/Files.h"
#include "support/BusFolder.h"
#include "support/Pattern.h"
#include "support/ScriptedDlg.h"
#include "ui/OrvaneWindow.h"

struct WindowRig : BusFolder {
    explicit WindowRig(Variant variant, IClock& clock);
    ~WindowRig();

    // Runs Qt's event loop until `done` or `ms` have passed; returns done().
    bool RunUntil(const std::function<bool()>& done, int ms = 30000);
    // Clicks a control that must be an enabled button.
    void Click(int controlId);

    std::unique_ptr<VirtualBus> bus;
    ScriptedDlg* dlg = nullptr;  // owned by the window
    std::unique_ptr<COrvaneWindow> window;
};
