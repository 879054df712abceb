// The drawn caption: button places, press / move off / release on the close and
// minimise buttons, the three ways of closing the main window, and moving the
// window by its caption.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTest>
#include <vector>

#include "ui/OrvaneDlg.h"
#include "ui/widgets/QtTestApp.h"

namespace {
struct Dlg {
    COrvaneDlg dlg;
    std::vector<CloseReason> ends;
    explicit Dlg(Variant v = Variant::Downloader) : dlg(v) {
        TestApp();
        dlg.OnInitDialog();
        // The route captures this and records each reason in order, so a test can check both how
        // often the dialog ended and why.
        dlg.SetCloseRoute([this](CloseReason r) { ends.push_back(r); });
        dlg.move(100, 100);
        dlg.show();
        QApplication::processEvents();
    }
    // Renders the dialog anew at each call, so the colour shows its present state, at a point in
    // the dialog's own coordinates.
    QColor Pixel(QPoint p) { return dlg.grab().toImage().pixelColor(p); }
};
}  // namespace

TEST(Caption, ButtonsAndBandsSitWhereTheMetricsPutThem) {
    struct Case {
        Variant variant;
        int closeSize, minW, minH;
    } cases[] = {{Variant::Downloader, 12, 12, 8}, {Variant::Upgrader, 10, 10, 5}};
    for (const Case& c : cases) {
        Dlg d(c.variant);
        const int W = d.dlg.width(), E = 2, C = 19;
        // For the downloader this is 2 + (19 - 3 - 12) / 2 + 1 = 5, and for the upgrader 2 + (19 -
        // 3 - 10) / 2 + 1 = 6.
        const int top = E + (C - 3 - c.closeSize) / 2 + 1;
        EXPECT_EQ(d.dlg.CloseRect(), QRect(W - c.closeSize - 6, top, c.closeSize, c.closeSize));
        const int bottom = top + c.closeSize;
        // The minimise button shares its bottom edge with the close button. In the downloader that
        // edge is 5 + 12 = 17, so a button 8 high starts at y = 9, with x = W - 33.
        EXPECT_EQ(d.dlg.MinRect(),
                  QRect(W - c.minW - c.closeSize - 9, bottom - c.minH, c.minW, c.minH));
        // The icon is taller than the space, and integer division drops the fraction towards zero:
        // (16 - 21) / 2 is -2, which puts the icon at y = 1.
        EXPECT_EQ(d.dlg.IconRect(), QRect(E + 6, E + (C - 3 - 21) / 2 + 1, 21, 21));
        EXPECT_EQ(d.dlg.TitleBarRight(), W - E - c.closeSize - c.minW - 13);
        // Without the minimise button the title band reaches further right: from W - 39 to W - 24
        // in the downloader, from W - 35 to W - 22 in the upgrader.
        d.dlg.SetMinButton(false);
        EXPECT_EQ(d.dlg.TitleBarRight(), W - E - c.closeSize - 10);
    }
}

TEST(Caption, CaptionColoursOfEachProgram) {
    Dlg dl(Variant::Downloader);
    Dlg up(Variant::Upgrader);
    // Frame line at the top-left, caption band right of the inner band, inner band behind title.
    EXPECT_EQ(dl.Pixel({1, 1}), QColor(0, 50, 0));
    EXPECT_EQ(up.Pixel({1, 1}), QColor(0, 50, 0));
    // One pixel right of the title band shows the caption colour; one pixel left of its end is
    // still inside the band.
    const int gapX = dl.dlg.TitleBarRight() + 1;
    EXPECT_EQ(dl.Pixel({gapX, 10}), QColor(255, 215, 0));
    EXPECT_EQ(up.Pixel({up.dlg.TitleBarRight() + 1, 10}), QColor(49, 49, 189));
    EXPECT_EQ(up.Pixel({up.dlg.TitleBarRight() - 1, 10}), QColor(0, 4, 0));
}

TEST(Caption, PressMoveOffReleaseDoesNotClose) {
    Dlg d;
    const QPoint close = d.dlg.CloseRect().center();
    QTest::mousePress(&d.dlg, Qt::LeftButton, {}, close);
    EXPECT_TRUE(d.dlg.IsButtonPressed());
    // Pressed: erased to the caption colour at its place, bitmap shifted by 2.
    EXPECT_EQ(d.Pixel(d.dlg.CloseRect().topLeft()), QColor(255, 215, 0));
    QTest::mouseMove(&d.dlg, close + QPoint(-40, 0));
    EXPECT_FALSE(d.dlg.IsButtonPressed());  // springs back as soon as the pointer leaves
    // White again at the corner means the button is drawn back in its unpressed place.
    EXPECT_EQ(d.Pixel(d.dlg.CloseRect().topLeft()), QColor(255, 255, 255));
    QTest::mouseRelease(&d.dlg, Qt::LeftButton, {}, close + QPoint(-40, 0));
    // Coming back onto the button and releasing there does not close either.
    QTest::mouseRelease(&d.dlg, Qt::LeftButton, {}, close);
    EXPECT_TRUE(d.ends.empty());
    EXPECT_TRUE(d.dlg.isVisible());
}

TEST(Caption, ReleaseOnCloseEndsWithOk) {
    Dlg d;
    const QPoint close = d.dlg.CloseRect().center();
    QTest::mousePress(&d.dlg, Qt::LeftButton, {}, close);
    QTest::mouseRelease(&d.dlg, Qt::LeftButton, {}, close);
    // Comparing the whole vector also proves that the route ran exactly once.
    EXPECT_EQ(d.ends, std::vector<CloseReason>{CloseReason::CaptionClose});
    // 1 is QDialog::Accepted.
    EXPECT_EQ(d.dlg.result(), 1);
    EXPECT_FALSE(d.dlg.isVisible());
}

TEST(Caption, ReleaseOnMinimiseMinimisesAndWithoutItClicksPassOn) {
    Dlg d;
    const QPoint min = d.dlg.MinRect().center();
    QTest::mousePress(&d.dlg, Qt::LeftButton, {}, min);
    EXPECT_TRUE(d.dlg.IsButtonPressed());
    QTest::mouseRelease(&d.dlg, Qt::LeftButton, {}, min);
    EXPECT_TRUE(d.dlg.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(d.ends.empty());

    Dlg plain;
    plain.dlg.SetMinButton(false);
    // In the downloader the close button's centre is at x = W - 13, so this is W - 28, the centre
    // column of where the minimise button would be. With the button switched off, a press there
    // must not count as one.
    const QPoint where = plain.dlg.CloseRect().center() - QPoint(15, 0);
    QTest::mousePress(&plain.dlg, Qt::LeftButton, {}, where);
    EXPECT_FALSE(plain.dlg.IsButtonPressed());
    QTest::mouseRelease(&plain.dlg, Qt::LeftButton, {}, where);
    EXPECT_FALSE(plain.dlg.windowState() & Qt::WindowMinimized);
}

TEST(Caption, EachWayOfClosingRoutesOnceWithItsReason) {
    {
        Dlg d;
        QTest::keyClick(&d.dlg, Qt::Key_Escape);
        // The vector below must still hold Escape alone, so this second request may not add a
        // reason.
        d.dlg.close();  // a close request after the end changes nothing
        EXPECT_EQ(d.ends, std::vector<CloseReason>{CloseReason::Escape});
        EXPECT_FALSE(d.dlg.isVisible());
    }
    {
        Dlg d;
        // close() returns true when the widget was closed, so the request was accepted and not
        // just routed.
        EXPECT_TRUE(d.dlg.close());
        EXPECT_EQ(d.ends, std::vector<CloseReason>{CloseReason::CloseRequest});
        EXPECT_FALSE(d.dlg.isVisible());
    }
}

TEST(Caption, DraggingTheCaptionMovesTheWindow) {
    Dlg d;
    const QPoint start = d.dlg.pos();
    // Lies in the caption, right of the icon, which covers x from 8 to 28.
    const QPoint grip(60, 10);
    QTest::mousePress(&d.dlg, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&d.dlg, grip + QPoint(30, 20));
    QTest::mouseRelease(&d.dlg, Qt::LeftButton, {}, grip + QPoint(30, 20));
    // The exact offset shows that the move and the release together shift the window once, not
    // twice.
    EXPECT_EQ(d.dlg.pos(), start + QPoint(30, 20));
}
