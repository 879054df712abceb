#pragma once
// Text colours chosen for contrast with the fixed colours they are drawn on,
// by the contrast ratio of the web's accessibility guidelines: 4.5:1 keeps
// normal text readable.
#include <QColor>

inline constexpr double READABLE_CONTRAST = 4.5;

// (L1 + 0.05) / (L2 + 0.05) of the two colours' relative luminances, L1 the lighter.
double ContrastRatio(const QColor& a, const QColor& b);
// `preferred` when it reads on `background` at READABLE_CONTRAST or better,
// otherwise black or white, whichever reads better.
QColor ReadableOn(const QColor& preferred, const QColor& background);
