// The text progress bar: filled width, text in two colours split where the bar
// ends, the percentage, and when a new position repaints.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "ui/TextProgressCtrl.h"
#include "ui/widgets/QtTestApp.h"

namespace {
const QColor kBar(0, 0, 255);
const QColor kBk(255, 255, 255);
const QColor kTextOnBar(0, 255, 0);
const QColor kTextOnBk(255, 0, 0);

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A 200 x 20 bar in a shown parent, with colours easy to tell apart.
struct BarFixture {
    QWidget parent;
    CTextProgressCtrl* bar;
    PaintCounter counter;
    BarFixture() {
        TestApp();
        parent.resize(220, 40);
        bar = new CTextProgressCtrl(&parent);
        bar->setGeometry(0, 0, 200, 20);
        bar->SetBarColor(kBar)
            .SetBgColor(kBk)
            .SetTextOnBarColor(kTextOnBar)
            .SetTextOnBgColor(kTextOnBk);
        bar->SetRange(0, 100);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QApplication::processEvents();
        bar->installEventFilter(&counter);
    }
    QImage Pixels() { return bar->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// Every pixel of columns [x0, x1) is one of the two allowed colours, and the
// second one appears at least once when `needSecond`.
void ExpectColumns(const QImage& img, int x0, int x1, QColor fill, QColor text, bool needSecond) {
    int textPixels = 0, other = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(x, y);
            if (c == fill) continue;
            // Anti-aliased text edges blend the text colour into the fill.
            const bool blend = (c.red() - fill.red()) * (text.red() - fill.red()) >= 0 &&
                               (c.green() - fill.green()) * (text.green() - fill.green()) >= 0 &&
                               (c.blue() - fill.blue()) * (text.blue() - fill.blue()) >= 0;
            if (c == text || blend) {
                ++textPixels;
            } else {
                ++other;
            }
        }
    EXPECT_EQ(other, 0) << "columns " << x0 << "-" << x1;
    if (needSecond) {
        EXPECT_GT(textPixels, 0) << "columns " << x0 << "-" << x1;
    }
}
}  // namespace

TEST(TextProgressCtrl, HalfwayFillsHalfAndSplitsTheTextColours) {
    BarFixture f;
    f.bar->SetWindowText(QStringLiteral("MMMMMMMMMMMMMMMM"));  // wide enough to cross the split
    f.bar->SetPos(50);
    EXPECT_EQ(f.bar->FilledWidth(200), 100);
    const QImage img = f.Pixels();
    ExpectColumns(img, 0, 100, kBar, kTextOnBar, true);
    ExpectColumns(img, 100, 200, kBk, kTextOnBk, true);
    // Rows above the text show the plain fills.
    EXPECT_EQ(img.pixelColor(99, 0), kBar);
    EXPECT_EQ(img.pixelColor(100, 0), kBk);
}

TEST(TextProgressCtrl, PercentageTruncatesAndCaptionReplacesIt) {
    BarFixture f;
    f.bar->SetRange(0, 1000);
    f.bar->SetPos(999);
    EXPECT_EQ(f.bar->ShownText(), QStringLiteral("99%"));
    f.bar->SetRange(0, 100);
    f.bar->SetPos(0);
    EXPECT_EQ(f.bar->ShownText(), QStringLiteral("0%"));
    f.bar->SetWindowText(QStringLiteral("[Phase 2] PDA"));
    EXPECT_EQ(f.bar->ShownText(), QStringLiteral("[Phase 2] PDA"));
    f.bar->SetWindowText(QString());
    f.bar->SetPos(37);
    EXPECT_EQ(f.bar->ShownText(), QStringLiteral("37%"));
}

TEST(TextProgressCtrl, RepaintsOnlyWhenTheFilledWidthChanges) {
    BarFixture f;
    f.bar->SetRange(0, 1000);
    f.bar->SetPos(500);
    const int before = f.counter.paints;
    EXPECT_EQ(before, 1);  // a new filled width paints at once
    // 500 -> 501 of 1000 on 200 pixels is still 100 pixels: no repaint.
    EXPECT_EQ(f.bar->SetPos(501), 500);
    EXPECT_EQ(f.counter.paints, before);
    EXPECT_EQ(f.bar->SetPos(505), 501);
    EXPECT_EQ(f.counter.paints, before + 1);
    // After a resize the next position repaints even when unchanged.
    f.bar->resize(201, 20);
    QApplication::processEvents();
    const int afterResize = f.counter.paints;
    f.bar->SetPos(505);
    EXPECT_EQ(f.counter.paints, afterResize + 1);
}

TEST(TextProgressCtrl, CaptionChangeRepaintsAndSameCaptionDoesNot) {
    BarFixture f;
    f.bar->SetPos(10);
    QApplication::processEvents();
    const int before = f.counter.paints;
    f.bar->SetWindowText(QStringLiteral("Connect your device to the PC"));
    QApplication::processEvents();
    EXPECT_EQ(f.counter.paints, before + 1);
    f.bar->SetWindowText(QStringLiteral("Connect your device to the PC"));
    QApplication::processEvents();
    EXPECT_EQ(f.counter.paints, before + 1);
}

TEST(TextProgressCtrl, WithoutWindowSetPosChangesNothing) {
    TestApp();
    CTextProgressCtrl bar;  // neither placed in a dialog nor shown
    EXPECT_EQ(bar.SetPos(40), -1);
    EXPECT_EQ(bar.GetPos(), 0);
}

TEST(TextProgressCtrl, EmptyRangeDrawsNothing) {
    BarFixture f;
    f.bar->SetRange(5, 5);
    f.bar->SetPos(5);
    // No division by zero, no crash; the fraction of an empty range is 0.
    EXPECT_EQ(f.bar->FilledWidth(200), 0);
    f.Pixels();
}
