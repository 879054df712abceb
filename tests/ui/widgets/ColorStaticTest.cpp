// The colour label: colours set at run time, system colours restored, and a
// transparent background that shows the parent.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QWidget>

#include "ui/ColorStaticST.h"
#include "ui/widgets/QtTestApp.h"

TEST(ColorStaticST, BackgroundColourPaintsAndInvalidRestoresFace) {
    TestApp();
    QWidget parent;
    auto* label = new CColorStaticST(&parent);
    label->setGeometry(0, 0, 40, 16);
    parent.show();
    const QColor face = label->palette().color(QPalette::Button);
    EXPECT_EQ(label->GetBkColor(), face);

    // The second colour must replace the first in the stored brush as well as on screen, so a
    // brush kept from the first call would fail here.
    label->SetBkColor(QColor(0, 255, 255));
    label->SetBkColor(QColor(134, 165, 247));
    EXPECT_EQ(label->BackgroundBrush().color(), QColor(134, 165, 247));
    EXPECT_EQ(label->grab().toImage().pixelColor(1, 1), QColor(134, 165, 247));

    // An invalid QColor is the reset value: the getter and the brush both go back to the palette's
    // Button colour read at the start.
    label->SetBkColor(QColor());
    EXPECT_EQ(label->GetBkColor(), face);
    EXPECT_EQ(label->BackgroundBrush().color(), face);
    // A custom colour goes in first so that the reset has something to undo.
    label->SetTextColor(QColor(1, 2, 3));
    label->SetTextColor(QColor());
    EXPECT_EQ(label->GetTextColor(), label->palette().color(QPalette::ButtonText));
}

TEST(ColorStaticST, TransparentIgnoresTheBackgroundColour) {
    TestApp();
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(10, 20, 30));
    parent.setPalette(pal);
    auto* label = new CColorStaticST(&parent);
    label->setGeometry(0, 0, 40, 16);
    // Red is set before transparency, so it would show in the parent's grab, which draws the child
    // too, if the label still filled itself.
    label->SetBkColor(QColor(255, 0, 0));
    label->SetTransparentBk(true);
    parent.show();
    EXPECT_EQ(parent.grab().toImage().pixelColor(1, 1), QColor(10, 20, 30));
}
