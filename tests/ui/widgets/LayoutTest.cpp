// Dialog 102 of both programs: every control has its id, kind, caption and
// position, converted from dialog units with the dialog font's base units.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "engine/Messages.h"
#include "ui/ColorStaticST.h"
#include "ui/LogBox.h"
#include "ui/OrvaneDlg.h"
#include "ui/TextProgressCtrl.h"
#include "ui/widgets/QtTestApp.h"

namespace {
// Slot stands apart from Label so that a row can demand the colour label or rule it out.
enum class Kind { Group, Button, Check, Edit, Label, Slot, Progress };

// One expected control. Position and size are in dialog units relative to the client area, and
// visible is the state after the dialog has been shown.
struct Row {
    int id;  // -1: no id
    Kind kind;
    const char* caption;
    int x, y, cx, cy;
    bool visible;
};

// Rows without an id must stand in the order of the dialog's own layout, because Find pairs them
// by position: the Step1, Step2 and Step3 groups are numbers 0, 1 and 2. Rows with an id may stand
// anywhere.
const Row kDownloaderRows[] = {
    {-1, Kind::Group, "Step1. Select Image", 3, 2, 221, 107, true},
    {1042, Kind::Button, "EBOOT", 7, 14, 51, 17, true},
    {1045, Kind::Edit, "", 65, 12, 154, 21, true},
    {1043, Kind::Button, "PDA", 7, 37, 51, 17, true},
    {1046, Kind::Edit, "", 66, 35, 153, 21, true},
    {1044, Kind::Button, "PHONE", 7, 60, 51, 17, true},
    {1047, Kind::Edit, "", 66, 58, 153, 21, true},
    {1055, Kind::Check, "Phone Initialization[EFS Clear]", 7, 83, 108, 9, true},
    {1056, Kind::Check, "Phone Bootloader Update", 7, 95, 93, 9, true},
    {1054, Kind::Button, "NAND CHECK", 114, 80, 52, 13, true},
    {1078, Kind::Button, "OneFileMergy", 168, 80, 50, 13, true},
    {1051, Kind::Button, "Stovra Mergy", 114, 94, 52, 13, true},
    {1067, Kind::Button, "ALL RESET", 168, 94, 50, 13, true},
    {-1, Kind::Group, "Step2. Select Download", 3, 109, 221, 25, true},
    {1050, Kind::Check, "EBOOT", 6, 120, 36, 9, true},
    {1052, Kind::Check, "PDA", 44, 120, 26, 9, true},
    {1053, Kind::Check, "PHONE", 74, 120, 36, 9, true},
    {1068, Kind::Button, "Start Download", 111, 115, 51, 16, true},
    {1079, Kind::Button, "OneFileImgOpen", 163, 115, 56, 16, true},
    {1015, Kind::Button, "1", 123, 134, 10, 6, false},
    {-1, Kind::Group, "Step3. Download Status Progress", 3, 137, 221, 115, true},
    {1069, Kind::Slot, "PDA 1", 5, 147, 30, 12, true},
    {1006, Kind::Progress, "", 37, 146, 182, 15, true},
    {1004, Kind::Edit, "", 3, 163, 221, 85, true},
};

// Four rows have no id, the group as number 0 and the labels as 1 to 3. The hidden box 1004 is
// still checked for kind, caption and position.
const Row kUpgraderRows[] = {
    {1006, Kind::Progress, "", 3, 2, 181, 15, true},
    {1068, Kind::Button, "Start", 190, 2, 34, 16, true},
    {-1, Kind::Group, "", 3, 17, 221, 55, true},
    {-1, Kind::Label, "1. Connect your device to the PC using the USB cable.", 5, 29, 205, 13,
     true},
    {-1, Kind::Label, "2. Turn on the device with reflashing mode.", 5, 42, 151, 12, true},
    {-1, Kind::Label, "3. Click \"Start\" button if the device is ready to be downloaded.", 5, 56,
     202, 11, true},
    {1004, Kind::Edit, "", 176, 47, 44, 19, false},
};

// The casts accept derived classes, and a null widget is of no kind.
bool IsKind(QWidget* w, Kind k) {
    switch (k) {
        case Kind::Group:
            return dynamic_cast<QGroupBox*>(w) != nullptr;
        case Kind::Button:
            return dynamic_cast<QPushButton*>(w) != nullptr;
        case Kind::Check:
            return dynamic_cast<QCheckBox*>(w) != nullptr;
        case Kind::Edit:
            return dynamic_cast<CLogBox*>(w) != nullptr;
        // The colour label is ruled out explicitly, so a Slot control cannot pass for a plain
        // label.
        case Kind::Label:
            return dynamic_cast<QLabel*>(w) != nullptr &&
                   dynamic_cast<CColorStaticST*>(w) == nullptr;
        case Kind::Slot:
            return dynamic_cast<CColorStaticST*>(w) != nullptr;
        case Kind::Progress:
            return dynamic_cast<CTextProgressCtrl*>(w) != nullptr;
    }
    return false;
}

// QAbstractButton covers push buttons and check boxes alike. For a log box the caption is its
// content, so an empty caption in a row demands that the box starts empty. An unknown widget gives
// a null string, which equals an empty caption; the kind check in CheckRows tells those apart.
QString CaptionOf(QWidget* w) {
    if (auto* b = dynamic_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = dynamic_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = dynamic_cast<QLabel*>(w)) return l->text();
    if (auto* p = dynamic_cast<CTextProgressCtrl*>(w)) return p->GetWindowText();
    if (auto* e = dynamic_cast<CLogBox*>(w)) return e->Text();
    return QString();
}

// Finds the row's widget: by id, or the n-th control without id in layout order.
QWidget* Find(const COrvaneDlg& dlg, const Row& row, int& anonymousSeen) {
    if (row.id != -1) return dlg.Control(row.id);
    int n = 0;
    for (const BuiltControl& c : dlg.Layout().controls) {
        if (c.layout->id != -1) continue;
        // The position is compared before it is counted up. With anonymousSeen at 1, the first
        // control without id has n = 0 and is passed over, and the second matches. The caller's
        // counter moves on only after a match, ready for the next such row.
        if (n++ == anonymousSeen) {
            ++anonymousSeen;
            return c.widget;
        }
    }
    // More rows without id than such controls end here, and CheckRows reports the null.
    return nullptr;
}

void CheckRows(Variant variant, std::span<const Row> rows) {
    COrvaneDlg dlg(variant);
    dlg.OnInitDialog();
    // isVisible is true only when the ancestors are shown too, so without this every row marked
    // visible would fail.
    dlg.show();
    const DialogBaseUnits units = BaseUnitsOf(DialogFont());
    int anonymous = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "control " << row.id << " \"" << row.caption << "\"");
        QWidget* w = Find(dlg, row, anonymous);
        // Has to stop the helper rather than just record a failure, since the lines below
        // dereference w.
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(IsKind(w, row.kind));
        EXPECT_EQ(CaptionOf(w), QString::fromUtf8(row.caption));
        // geometry() is relative to the parent widget, so this comparison means what the table
        // says only together with the parent check below.
        EXPECT_EQ(w->geometry(), DluToPixels(units, row.x, row.y, row.cx, row.cy));
        EXPECT_EQ(w->isVisible(), row.visible);
        EXPECT_EQ(w->parentWidget(), dlg.Client());
        EXPECT_TRUE(QRect(QPoint(0, 0), dlg.Client()->size()).contains(w->geometry()));
    }
}
}  // namespace

TEST(DialogLayout, BaseUnitsOfTheDialogFontMatchTheLayoutFont) {
    // Font metrics need a running QApplication, so this comes before the first use of the dialog
    // font.
    TestApp();
    const DialogBaseUnits u = BaseUnitsOf(DialogFont());
    // Arial 9 at 96 dpi has base units of about 6 x 15 pixels; its stand-in must be close.
    EXPECT_GE(u.cx, 5);
    EXPECT_LE(u.cx, 7);
    EXPECT_GE(u.cy, 13);
    EXPECT_LE(u.cy, 16);
    // Horizontal units are a quarter of cx and vertical ones an eighth of cy: 3*6/4 = 4.5 gives 5,
    // 2*15/8 = 3.75 gives 4, 221*6/4 = 331.5 gives 332 and 107*15/8 = 200.6 gives 201. The size is
    // rounded by itself; taken from rounded edges, the width would be 336 - 5 = 331.
    EXPECT_EQ(DluToPixels({6, 15}, 3, 2, 221, 107), QRect(5, 4, 332, 201));
}

TEST(DialogLayout, DownloaderControlsHaveIdsCaptionsAndPositions) {
    TestApp();
    CheckRows(Variant::Downloader, kDownloaderRows);
}

TEST(DialogLayout, UpgraderControlsHaveIdsCaptionsAndPositions) {
    TestApp();
    CheckRows(Variant::Upgrader, kUpgraderRows);
}

TEST(DialogLayout, WindowsCarryTitleAndClientSize) {
    TestApp();
    const DialogBaseUnits u = BaseUnitsOf(DialogFont());
    // cx and cy are the client area in dialog units; at base units of 6 x 15, a height of 256
    // makes 480 pixels.
    struct Case {
        Variant variant;
        const char* title;
        int cx, cy;
    } cases[] = {{Variant::Downloader, "KTR-Z35R Image Downloader_for OMAP V1.6[Single]", 227, 256},
                 {Variant::Upgrader, "Image Rom Update v1.6.4", 227, 74}};
    for (const Case& c : cases) {
        COrvaneDlg dlg(c.variant);
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dlg.Client()->size(), QSize(DluToPixelsX(u, c.cx), DluToPixelsY(u, c.cy)));
        EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    }
}

TEST(DialogLayout, PushButtonsAreNeverDefaultAndClicksReachTheRoute) {
    TestApp();
    COrvaneDlg dlg(Variant::Downloader);
    dlg.OnInitDialog();
    dlg.show();
    std::vector<int> clicked;
    dlg.SetCommandRoute([&](int id) { clicked.push_back(id); });
    for (const BuiltControl& c : dlg.Layout().controls)
        if (auto* b = dynamic_cast<QPushButton*>(c.widget)) {
            // In a QDialog, Enter presses a default or auto-default button, so both flags must be
            // off to keep a stray key from starting a command.
            EXPECT_FALSE(b->isDefault());
            EXPECT_FALSE(b->autoDefault());
        }
    // One check box and one push button are clicked, as both kinds must report through the same
    // route. The cast is unchecked and relies on these ids belonging to buttons.
    static_cast<QAbstractButton*>(dlg.Control(IDC_EFS_CLEAR))->click();
    static_cast<QAbstractButton*>(dlg.Control(IDC_NAND_CHECK))->click();
    // Comparing the whole list also proves that each click arrives exactly once and in order.
    EXPECT_EQ(clicked, (std::vector<int>{IDC_EFS_CLEAR, IDC_NAND_CHECK}));
    // A check box has toggled itself when its click arrives.
    EXPECT_TRUE(dlg.IsChecked(IDC_EFS_CLEAR));
}
