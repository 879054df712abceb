/*
 * Paints small pixmaps from hard-coded coordinates, drawing anew on each call. The two button
 * bitmaps share one face routine and lay a black glyph over it, while the logo is drawn at fixed
 * pixels. The program icon is laid out on a 32-unit grid and scaled, so one drawing serves the
 * sizes that ProgramIcon collects.
 */
#include "ui/CaptionBitmaps.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kFace(212, 208, 200);
const QColor kLight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDark(64, 64, 64);
const QColor kGlyph(0, 0, 0);

// A raised button face with a one-pixel light top-left and dark bottom-right edge.
void DrawButtonFace(QPainter& p, int w, int h) {
    // The order decides the corners: the dark edges come last, so they own the top-right and
    // bottom-left pixels.
    p.fillRect(0, 0, w, h, kFace);
    p.fillRect(0, 0, w, 1, kLight);
    p.fillRect(0, 0, 1, h, kLight);
    p.fillRect(0, h - 1, w, 1, kDark);
    p.fillRect(w - 1, 0, 1, h, kDark);
}
}  // namespace

QPixmap LogoBitmap() {
    QPixmap pm(21, 21);
    pm.fill(QColor(0, 50, 0));
    QPainter p(&pm);
    // Phone body
    p.fillRect(6, 2, 9, 17, QColor(40, 40, 40));
    p.fillRect(7, 4, 7, 7, QColor(120, 200, 255));
    p.fillRect(7, 12, 7, 5, QColor(200, 200, 200));
    // y takes 13 and 15, x takes 8, 10 and 12: six key dots.
    for (int y = 13; y < 17; y += 2)
        for (int x = 8; x < 14; x += 2) p.fillRect(x, y, 1, 1, QColor(40, 40, 40));
    // Download arrow over the screen
    p.setPen(QColor(255, 215, 0));
    p.drawLine(10, 5, 10, 9);
    p.drawLine(8, 7, 10, 9);
    p.drawLine(12, 7, 10, 9);
    return pm;
}

QPixmap CloseBitmap(CaptionStyle style) {
    const int s = style == CaptionStyle::Downloader ? 12 : 10;
    QPixmap pm(s, s);
    QPainter p(&pm);
    DrawButtonFace(p, s, s);
    p.setPen(kGlyph);
    // At 12 pixels a = 3 and b = 8, so d runs from 0 to 5; at 10 pixels b = 6 and d stops at 3.
    // Each step sets two neighbouring pixels on both diagonals, which makes the strokes two pixels
    // wide.
    const int a = 3, b = s - 4;
    for (int d = 0; d <= b - a; ++d) {
        p.drawPoint(a + d, a + d);
        p.drawPoint(a + d + 1, a + d);
        p.drawPoint(b - d, a + d);
        p.drawPoint(b - d + 1, a + d);
    }
    return pm;
}

QPixmap MinimiseBitmap(CaptionStyle style) {
    const bool big = style == CaptionStyle::Downloader;
    const int w = big ? 12 : 10, h = big ? 8 : 5;
    QPixmap pm(w, h);
    QPainter p(&pm);
    DrawButtonFace(p, w, h);
    // For 12 x 8 this is a bar 6 wide on rows 5 and 6, leaving row 7 to the dark edge.
    p.fillRect(3, h - 3, w - 6, 2, kGlyph);
    return pm;
}

QPixmap ProgramIconPixmap(CaptionStyle style, int size) {
    const bool dl = style == CaptionStyle::Downloader;
    QPixmap pm(size, size);
    // A new pixmap's content is undefined, and the corners outside the rounded square are never
    // painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Pixels per grid unit: at size 16 it is 0.5, so the 30-unit square becomes 15 pixels.
    const double u = size / 32.0;
    p.setPen(Qt::NoPen);
    p.setBrush(dl ? QColor(255, 215, 0) : QColor(49, 49, 189));
    p.drawRoundedRect(QRectF(1 * u, 1 * u, 30 * u, 30 * u), 6 * u, 6 * u);
    p.setBrush(QColor(40, 40, 40));
    p.drawRoundedRect(QRectF(10 * u, 4 * u, 12 * u, 24 * u), 2 * u, 2 * u);
    p.setBrush(QColor(120, 200, 255));
    p.drawRect(QRectF(12 * u, 7 * u, 8 * u, 11 * u));
    p.setBrush(dl ? QColor(0, 128, 0) : QColor(255, 255, 255));
    QPainterPath arrow;
    arrow.moveTo(14.5 * u, 8 * u);
    arrow.lineTo(17.5 * u, 8 * u);
    arrow.lineTo(17.5 * u, 12 * u);
    arrow.lineTo(19.5 * u, 12 * u);
    arrow.lineTo(16 * u, 16.5 * u);
    arrow.lineTo(12.5 * u, 12 * u);
    arrow.lineTo(14.5 * u, 12 * u);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return pm;
}

QIcon ProgramIcon(CaptionStyle style) {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(ProgramIconPixmap(style, size));
    return icon;
}
