#pragma once
// The layout of the station window: Steps 1 and 2 of the engineering
// downloader as they stand, then Step 3 with the totals line, the "Results…"
// button, eight slot rows (label, progress bar, status, USB path) and the log.
#include "ui/DialogTemplates.h"

inline constexpr const char kStationTitle[] = "KTR-Z35R Image Downloader_for OMAP V1.6[Multi]";

// Control ids of the station window's own controls.
inline constexpr int IDC_STATION_TOTALS = 1200;
inline constexpr int IDC_STATION_RESULTS = 1201;
// Row `slot`'s controls: IDC_ROW_BASE + slot * IDC_ROW_STRIDE + one of the parts.
inline constexpr int IDC_ROW_BASE = 1210;
inline constexpr int IDC_ROW_STRIDE = 4;
enum RowPart { ROW_LABEL = 0, ROW_PROGRESS = 1, ROW_STATUS = 2, ROW_PATH = 3 };
inline constexpr int RowControl(int slot, RowPart part) {
    return IDC_ROW_BASE + slot * IDC_ROW_STRIDE + part;
}

const DialogSpec& StationDialog();
