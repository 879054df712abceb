#pragma once
// The dialog layouts: every control with its id, kind, caption and position in
// dialog units, as the windows build them.
#include <span>

enum class ControlKind {
    GroupBox,
    PushButton,
    DefaultButton,
    CheckBox,
    InfoBox,     // read-only multi-line edit with border and vertical scroll bar
    LogBox,      // the same, following its last line
    StaticText,  // left-aligned label
    SlotLabel,   // centred label whose colours the program sets (CColorStaticST)
    ProgressBar  // CTextProgressCtrl
};

inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* caption;  // UTF-8
    int x, y, cx, cy;     // dialog units
    bool visible;
};

struct DialogSpec {
    int templateId;
    const char* title;
    int cx, cy;  // client size in dialog units
    std::span<const ControlSpec> controls;
};

// Dialog 102 of the engineering downloader and of the user upgrader.
const DialogSpec& DownloaderDialog();
const DialogSpec& UpgraderDialog();
// Dialog 130 (NAND commands), 156 (Warning) and 100 (About).
const DialogSpec& NandSelectDialog();
const DialogSpec& WarningDialog();
const DialogSpec& AboutDialog();

// Window titles searched for by the single-copy rule.
inline constexpr const char kDownloaderSearchTitle[] =
    "KTR-Z35R Image Downloader_for OMAP V1.6[Single]";
inline constexpr const char kUpgraderSearchTitle[] = "KTR-Z35Q Image Rom Update";
