#pragma once
// Whether a control's caption fits the room its control gives it, and the
// means to make it fit: the layouts were made for one font, and a system with
// other fonts (or another style) can need more room than the layout gives.
#include <QWidget>

// Smallest font, in pixels, a caption is lowered to; below it text is no longer legible.
inline constexpr int kMinFitFontPixels = 8;

// True when the control's whole caption is drawn inside the control (controls
// without a caption fit).
bool TextFits(const QWidget& control);

// Lowers the control's font one pixel at a time until its caption fits or the
// font reaches kMinFitFontPixels. The control keeps its geometry.
void FitText(QWidget& control);
