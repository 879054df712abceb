#include "ui/window/WindowRig.h"

#include <gtest/gtest.h>

#include "support/QtOperator.h"
#include "ui/widgets/QtTestApp.h"

WindowRig::WindowRig(Variant variant, IClock& clock)
    : BusFolder("orvane-ui") {
    TestApp();
    bus = std::make_unique<VirtualBus>(busDir);
    auto scripted = std::make_unique<ScriptedDlg>(variant);
    dlg = scripted.get();
    window = std::make_unique<COrvaneWindow>(variant, *bus, clock, std::move(scripted));
}

WindowRig::~WindowRig() {
    window.reset();
    bus.reset();
}

bool WindowRig::RunUntil(const std::function<bool()>& done, int ms) { return RunQtUntil(done, ms); }

// A failed assertion returns from here only; the calling test runs on.
void WindowRig::Click(int controlId) {
    ASSERT_TRUE(ClickButton(*dlg, controlId)) << "not an enabled button: " << controlId;
}
