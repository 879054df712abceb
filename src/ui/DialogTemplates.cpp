/*
 * Holds the layouts of five dialogs as constant tables, in dialog units rather than pixels. Each
 * table is wrapped in a DialogSpec with the dialog's number, title and size, and an accessor hands
 * that out by reference for BuildDialog to turn into widgets. Table order matters, because widgets
 * are created in that order: Qt stacks later siblings above earlier ones and by default tabs
 * through them in the same sequence. That is why a group box stands before the controls it frames.
 */
#include "ui/DialogTemplates.h"

#include <array>

#include "engine/Messages.h"

namespace {
using K = ControlKind;

// Each entry gives id, kind, caption, x, y, width, height and visibility; the array's length is
// deduced from the list. The frames stack by hand-computed numbers: Step1 starts at y = 2 and is
// 107 high, so it ends at 109, where Step2 begins. Moving one frame means moving the controls
// inside it too, since positions are relative to the dialog and not to the group box. The hidden
// "1" button is still built and can be found by its id.
constexpr std::array kDownloaderControls = {
    ControlSpec{IDC_STATIC, K::GroupBox, "Step1. Select Image", 3, 2, 221, 107, true},
    ControlSpec{IDC_EBOOT_BUTTON, K::PushButton, "EBOOT", 7, 14, 51, 17, true},
    ControlSpec{IDC_EBOOT_INFO, K::InfoBox, "", 65, 12, 154, 21, true},
    ControlSpec{IDC_PDA_BUTTON, K::PushButton, "PDA", 7, 37, 51, 17, true},
    ControlSpec{IDC_PDA_INFO, K::InfoBox, "", 66, 35, 153, 21, true},
    ControlSpec{IDC_PHONE_BUTTON, K::PushButton, "PHONE", 7, 60, 51, 17, true},
    ControlSpec{IDC_PHONE_INFO, K::InfoBox, "", 66, 58, 153, 21, true},
    ControlSpec{IDC_EFS_CLEAR, K::CheckBox, "Phone Initialization[EFS Clear]", 7, 83, 108, 9, true},
    ControlSpec{IDC_BOOT_UPDATE, K::CheckBox, "Phone Bootloader Update", 7, 95, 93, 9, true},
    ControlSpec{IDC_NAND_CHECK, K::PushButton, "NAND CHECK", 114, 80, 52, 13, true},
    ControlSpec{IDC_ONEFILE_MERGY, K::PushButton, "OneFileMergy", 168, 80, 50, 13, true},
    ControlSpec{IDC_STOVRA_MERGY, K::PushButton, "Stovra Mergy", 114, 94, 52, 13, true},
    ControlSpec{IDC_ALL_RESET, K::PushButton, "ALL RESET", 168, 94, 50, 13, true},
    ControlSpec{IDC_STATIC, K::GroupBox, "Step2. Select Download", 3, 109, 221, 25, true},
    ControlSpec{IDC_CHECK_EBOOT, K::CheckBox, "EBOOT", 6, 120, 36, 9, true},
    ControlSpec{IDC_CHECK_PDA, K::CheckBox, "PDA", 44, 120, 26, 9, true},
    ControlSpec{IDC_CHECK_PHONE, K::CheckBox, "PHONE", 74, 120, 36, 9, true},
    ControlSpec{IDC_START_DOWNLOAD, K::PushButton, "Start Download", 111, 115, 51, 16, true},
    ControlSpec{IDC_ONEFILE_OPEN, K::PushButton, "OneFileImgOpen", 163, 115, 56, 16, true},
    ControlSpec{IDC_START_SELECTED, K::PushButton, "1", 123, 134, 10, 6, false},
    ControlSpec{IDC_STATIC, K::GroupBox, "Step3. Download Status Progress", 3, 137, 221, 115, true},
    ControlSpec{IDC_SLOT_LABEL, K::SlotLabel, "PDA 1", 5, 147, 30, 12, true},
    ControlSpec{IDC_PROGRESS, K::ProgressBar, "", 37, 146, 182, 15, true},
    ControlSpec{IDC_LOG, K::LogBox, "", 3, 163, 221, 85, true},
};

// The controls with real ids use the same ids as in the downloader's table, so code that looks
// them up by id works with either dialog. Seven of them are hidden but must stay in the table for
// such lookups. They overlap the instructions, for example the log (y 47 to 66) and the third line
// (y 56 to 67), so showing one needs a new position. The file buttons, information boxes and slot
// label have no entry here, and a lookup of those ids finds nothing.
constexpr std::array kUpgraderControls = {
    ControlSpec{IDC_PROGRESS, K::ProgressBar, "", 3, 2, 181, 15, true},
    ControlSpec{IDC_START_DOWNLOAD, K::PushButton, "Start", 190, 2, 34, 16, true},
    ControlSpec{IDC_STATIC, K::GroupBox, "", 3, 17, 221, 55, true},
    ControlSpec{IDC_STATIC, K::StaticText, "1. Connect your device to the PC using the USB cable.",
                5, 29, 205, 13, true},
    ControlSpec{IDC_STATIC, K::StaticText, "2. Turn on the device with reflashing mode.", 5, 42,
                151, 12, true},
    ControlSpec{IDC_STATIC, K::StaticText,
                "3. Click \"Start\" button if the device is ready to be downloaded.", 5, 56, 202,
                11, true},
    ControlSpec{IDC_LOG, K::LogBox, "", 176, 47, 44, 19, false},
    ControlSpec{IDC_START_SELECTED, K::PushButton, "1", 116, 23, 10, 6, false},
    ControlSpec{IDC_CHECK_EBOOT, K::CheckBox, "EBOOT", 3, 23, 36, 9, false},
    ControlSpec{IDC_CHECK_PDA, K::CheckBox, "PDA", 45, 23, 26, 9, false},
    ControlSpec{IDC_CHECK_PHONE, K::CheckBox, "PHONE", 74, 23, 36, 9, false},
    ControlSpec{IDC_EFS_CLEAR, K::CheckBox, "Check1", 137, 22, 26, 8, false},
    ControlSpec{IDC_BOOT_UPDATE, K::CheckBox, "Check2", 173, 23, 29, 8, false},
};

// Check boxes of dialog 130 are 10 units high; the layout gives only their
// positions and the widths of the second and third groups.
constexpr std::array kNandControls = {
    ControlSpec{IDC_STATIC, K::GroupBox, "NAND COMMAND 1", 3, 5, 91, 73, true},
    ControlSpec{1055, K::CheckBox, "ERASE", 9, 13, 80, 10, true},
    ControlSpec{1056, K::CheckBox, "PARTITION FORMAT", 9, 25, 80, 10, true},
    ControlSpec{1057, K::CheckBox, "OS FORMAT", 9, 38, 80, 10, true},
    ControlSpec{1058, K::CheckBox, "FAT FORMAT1", 9, 50, 80, 10, true},
    ControlSpec{1059, K::CheckBox, "FAT FORMAT2", 9, 63, 80, 10, true},
    ControlSpec{IDC_STATIC, K::GroupBox, "NAND COMMAND 2", 102, 5, 100, 73, true},
    ControlSpec{1060, K::CheckBox, "Test 06", 109, 12, 84, 10, true},
    ControlSpec{1061, K::CheckBox, "Test 07", 109, 24, 84, 10, true},
    ControlSpec{1062, K::CheckBox, "Test 08", 109, 37, 84, 10, true},
    ControlSpec{1063, K::CheckBox, "Test 09", 109, 50, 84, 10, true},
    ControlSpec{1064, K::CheckBox, "Test 10", 109, 63, 84, 10, true},
    ControlSpec{IDC_STATIC, K::GroupBox, "NAND COMMAND 3", 3, 81, 199, 51, true},
    ControlSpec{1065, K::CheckBox, "Test 11", 8, 89, 81, 10, true},
    ControlSpec{1066, K::CheckBox, "Test 12", 104, 89, 81, 10, true},
    ControlSpec{1067, K::CheckBox, "Test 13", 8, 102, 81, 10, true},
    ControlSpec{1068, K::CheckBox, "Test 14", 104, 102, 81, 10, true},
    ControlSpec{1069, K::CheckBox, "Test 15", 8, 116, 81, 10, true},
    ControlSpec{IDOK, K::DefaultButton, "OK", 80, 136, 45, 14, true},
};

// The text relies on the word wrap that the builder sets for static text: its box is 94 units wide
// and 18 high, room for two lines of 8 units.
constexpr std::array kWarningControls = {
    ControlSpec{IDC_STATIC, K::StaticText, "All Data will be deleted. ESN, AKEY,Cal Data,etc..", 10,
                15, 94, 18, true},
    ControlSpec{IDOK, K::DefaultButton, "OK", 44, 38, 24, 14, true},
};

// Picture 148 at the left, the text, and the OK button ("확인").
inline constexpr int IDC_ABOUT_PICTURE = 148;
// The picture's entry has an empty caption, so the builder makes a blank label for it; having an
// id of its own, it can be found in byId under 148. The button's caption is written as UTF-8
// bytes, three for each of its two characters, and MakeControl decodes it with fromUtf8.
constexpr std::array kAboutControls = {
    ControlSpec{IDC_ABOUT_PICTURE, K::StaticText, "", 11, 14, 21, 20, true},
    ControlSpec{IDC_STATIC, K::StaticText, "Windows CE Image Downloader_forOMAP V.0.1 ", 40, 18,
                150, 8, true},
    ControlSpec{IDOK, K::DefaultButton, "\xED\x99\x95\xEC\x9D\xB8", 194, 14, 40, 16, true},
};

// Width and height are those of the client area, without the window frame: 227 is the 221-unit
// group boxes plus 3 units on either side. The number 102 is also the upgrader's, so it does not
// tell these two dialogs apart.
const DialogSpec kDownloader{102, "KTR-Z35R Image Downloader_for OMAP V1.6[Single]", 227, 256,
                             kDownloaderControls};
const DialogSpec kUpgrader{102, "Image Rom Update v1.6.4", 227, 74, kUpgraderControls};
// The check boxes must keep the ids 1055 to 1069 without a gap, because CCDialogNandSelect takes
// an id's distance from 1055 as its mask bit: "Test 06" is 1060, so bit 5, value 32. Captions and
// positions can change freely, ids cannot.
const DialogSpec kNand{130, "NAND SELECT ", 207, 154, kNandControls};
const DialogSpec kWarning{156, "Warning", 115, 60, kWarningControls};
const DialogSpec kAbout{100, "Windows CE Image Downloader", 240, 48, kAboutControls};
}  // namespace

// The references stay valid until the program ends, which the layout pointers kept in a
// BuiltDialog depend on.
const DialogSpec& DownloaderDialog() { return kDownloader; }
const DialogSpec& UpgraderDialog() { return kUpgrader; }
const DialogSpec& NandSelectDialog() { return kNand; }
const DialogSpec& WarningDialog() { return kWarning; }
const DialogSpec& AboutDialog() { return kAbout; }
