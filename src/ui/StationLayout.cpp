#include "ui/StationLayout.h"

#include <vector>

#include "engine/Messages.h"

namespace {
using K = ControlKind;

// Step 3 begins where the engineering downloader's does.
constexpr int kStep3Top = 137;
constexpr int kRowsTop = 160;
constexpr int kRowHeight = 14;
constexpr int kLogHeight = 70;
constexpr int kWidth = 227;

std::vector<ControlSpec> StationControls() {
    std::vector<ControlSpec> controls;
    // Steps 1 and 2: every control of the engineering downloader above Step 3.
    for (const ControlSpec& c : DownloaderDialog().controls) {
        if (c.y >= kStep3Top && c.id != IDC_START_SELECTED) continue;
        controls.push_back(c);
    }
    const int rowsBottom = kRowsTop + MAX_SLOTS * kRowHeight;
    controls.push_back({IDC_STATIC, K::GroupBox, "Step3. Download Status Progress", 3, kStep3Top,
                        221, rowsBottom - kStep3Top + 2, true});
    controls.push_back({IDC_STATION_TOTALS, K::StaticText, "", 7, 147, 160, 9, true});
    controls.push_back(
        {IDC_STATION_RESULTS, K::PushButton, "Results\xE2\x80\xA6", 170, 145, 49, 12, true});
    for (int slot = 0; slot < MAX_SLOTS; ++slot) {
        const int y = kRowsTop + slot * kRowHeight;
        controls.push_back({RowControl(slot, ROW_LABEL), K::SlotLabel, "", 5, y, 30, 12, true});
        controls.push_back({RowControl(slot, ROW_PROGRESS), K::ProgressBar, "", 37, y, 56, 12, true});
        controls.push_back({RowControl(slot, ROW_STATUS), K::StaticText, "", 96, y + 2, 96, 9, true});
        controls.push_back({RowControl(slot, ROW_PATH), K::StaticText, "", 193, y + 2, 28, 9, true});
    }
    controls.push_back({IDC_LOG, K::LogBox, "", 3, rowsBottom + 4, 221, kLogHeight, true});
    return controls;
}

const std::vector<ControlSpec>& Controls() {
    static const std::vector<ControlSpec> controls = StationControls();
    return controls;
}
}  // namespace

const DialogSpec& StationDialog() {
    static const DialogSpec dialog{102, kStationTitle, kWidth,
                                   kRowsTop + MAX_SLOTS * kRowHeight + 4 + kLogHeight + 4,
                                   Controls()};
    return dialog;
}
