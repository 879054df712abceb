#include "ui/DialogUnits.h"

#include <QFontMetrics>

namespace {
// Font size of the dialogs: 9 points (12 pixels at 96 dots per inch). Given in
// points, the font and with it every control grows with the screen's resolution.
constexpr int kDialogFontPoints = 9;

// a * b / c rounded half away from zero, as the platform's MulDiv does.
int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}
}  // namespace

QFont DialogFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(kDialogFontPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits units;
    units.cx = (width / 26 + 1) / 2;
    units.cy = fm.height();
    return units;
}

int DluToPixelsX(const DialogBaseUnits& units, int x) { return MulDiv(x, units.cx, 4); }
int DluToPixelsY(const DialogBaseUnits& units, int y) { return MulDiv(y, units.cy, 8); }

QRect DluToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    return QRect(DluToPixelsX(units, x), DluToPixelsY(units, y), DluToPixelsX(units, cx),
                 DluToPixelsY(units, cy));
}
