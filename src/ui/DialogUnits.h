#pragma once
// Dialog units: control positions are given in units of the dialog font, a
// quarter of its average character width across and an eighth of its height
// down. This converts them to pixels for the font the dialogs use.
#include <QFont>
#include <QRect>

// The dialogs' font: Liberation Sans, metric-compatible with the font the layouts were made for,
// at 9 points (12 pixels at 96 dots per inch). A system without it draws a
// substitute; the base units are measured from the font really drawn.
QFont DialogFont();

struct DialogBaseUnits {
    int cx = 0;  // average character width in pixels
    int cy = 0;  // character height in pixels
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// x, y, width, height in dialog units to pixels (each value rounded as MulDiv rounds).
QRect DluToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy);
int DluToPixelsX(const DialogBaseUnits& units, int x);
int DluToPixelsY(const DialogBaseUnits& units, int y);
