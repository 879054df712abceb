#pragma once
// Window messages posted to the main window, and the ids of the controls the
// engine and the main window speak of. The numbers are fixed.
inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_COMMAND = 273;
inline constexpr unsigned WM_USB_ARRIVED = WM_USER + 1000;        // 2024: wParam 0, lParam slot
inline constexpr unsigned WM_DOWNLOAD_FINISHED = WM_USER + 1002;  // 2026: wParam slot, lParam 0
inline constexpr unsigned WM_PORT_ARRIVED = WM_USER + 1005;       // 2029: wParam COM n, lParam slot

inline constexpr int MAX_SLOTS = 8;

// Control ids of dialog 102.
enum ControlId : int {
    IDC_LOG = 1004,
    IDC_PROGRESS = 1006,
    IDC_START_SELECTED = 1015,  // hidden button that receives the internal start command
    IDC_EBOOT_BUTTON = 1042,
    IDC_PDA_BUTTON = 1043,
    IDC_PHONE_BUTTON = 1044,
    IDC_EBOOT_INFO = 1045,
    IDC_PDA_INFO = 1046,
    IDC_PHONE_INFO = 1047,
    IDC_CHECK_EBOOT = 1050,
    IDC_STOVRA_MERGY = 1051,
    IDC_CHECK_PDA = 1052,
    IDC_CHECK_PHONE = 1053,
    IDC_NAND_CHECK = 1054,
    IDC_EFS_CLEAR = 1055,
    IDC_BOOT_UPDATE = 1056,
    IDC_ALL_RESET = 1067,
    IDC_START_DOWNLOAD = 1068,
    IDC_SLOT_LABEL = 1069,
    IDC_ONEFILE_MERGY = 1078,
    IDC_ONEFILE_OPEN = 1079,
};

// Slot label backgrounds, 0x00BBGGRR.
inline constexpr unsigned SLOT_YELLOW = 0x00FFFF;
inline constexpr unsigned SLOT_LIGHT_BLUE = 0xF7A586;
inline constexpr unsigned SLOT_GREEN = 0x80FF00;
inline constexpr unsigned SLOT_RED = 0x0000FF;
