// The NAND command dialog: the ticks make the mask bit by bit; OK stores it, a
// cancel leaves the mask that was passed in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include "ui/CDialogNandSelect.h"
#include "ui/OrvaneDlg.h"
#include "ui/widgets/QtTestApp.h"

namespace {
// Runs `inside` on the dialog once it is open modally.
void WhenOpen(std::function<void(CCDialogNandSelect&)> inside) {
    // Must be called before the dialog opens: the timer fires only once the modal event loop runs.
    // The callback is copied because this function has returned by then, and it has to close the
    // dialog or the modal call would not come back.
    QTimer::singleShot(0, [inside] {
        // Searching the top-level windows also reaches a dialog that the main window creates
        // itself.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<CCDialogNandSelect*>(w); d && d->isVisible()) inside(*d);
    });
}
}  // namespace

// Box k stands for the bit 1 << k: box 14 alone gives 0x4000, and all 15 boxes give 0x7FFF.
TEST(NandSelect, TicksMakeTheMask) {
    TestApp();
    struct Case {
        std::vector<int> ticked;
        int mask;
    } cases[] = {{{0}, 0x0001},
                 {{14}, 0x4000},
                 {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0x7FFF},
                 {{}, 0}};
    for (const Case& c : cases) {
        CCDialogNandSelect dlg;
        // Clicks toggle, so a bit already set here would be cleared by its click instead of set.
        dlg.m_nCommandMask = 0;
        WhenOpen([&](CCDialogNandSelect& d) {
            for (int k : c.ticked) d.Check(k)->click();
            static_cast<QAbstractButton*>(d.OkButton())->click();
        });
        EXPECT_EQ(dlg.DoModal(), 1);
        EXPECT_EQ(dlg.m_nCommandMask, c.mask);
    }
}

TEST(NandSelect, OpensWithTheMaskTickedAndCancelKeepsIt) {
    TestApp();
    CCDialogNandSelect dlg;
    dlg.m_nCommandMask = 0x0005;
    std::vector<bool> shown;
    WhenOpen([&](CCDialogNandSelect& d) {
        // The ticks are recorded before box 3 is clicked, so they show the mask as passed in,
        // 0x0005, with bits 0 and 2.
        for (int k = 0; k < 15; ++k) shown.push_back(d.Check(k)->isChecked());
        // Were this tick stored, the mask would become 0x000D; Escape has to discard it.
        d.Check(3)->click();
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    // DoModal gives 2 for a cancel and 1 for OK.
    EXPECT_EQ(dlg.DoModal(), 2);
    std::vector<bool> expected(15, false);
    expected[0] = expected[2] = true;  // "ERASE" and "OS FORMAT"
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(dlg.m_nCommandMask, 0x0005);
    EXPECT_EQ(dlg.Check(0)->text(), QStringLiteral("ERASE"));
    EXPECT_EQ(dlg.Check(2)->text(), QStringLiteral("OS FORMAT"));
    EXPECT_EQ(dlg.Check(14)->text(), QStringLiteral("Test 15"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("NAND SELECT "));
}

TEST(NandSelect, MainWindowReturnsTheChosenOrTheUnchangedMask) {
    TestApp();
    COrvaneDlg main(Variant::Downloader);
    main.OnInitDialog();
    WhenOpen([](CCDialogNandSelect& d) {
        d.Check(1)->click();
        d.close();  // closing the window cancels
    });
    EXPECT_EQ(main.RunNandDialog(0x0005), 0x0005u);
    WhenOpen([](CCDialogNandSelect& d) {
        d.Check(1)->click();
        static_cast<QAbstractButton*>(d.OkButton())->click();
    });
    // The cancelled tick has left nothing behind, so clicking box 1 sets bit 1 again: 0x0005 |
    // 0x0002 = 0x0007.
    EXPECT_EQ(main.RunNandDialog(0x0005), 0x0007u);
}
