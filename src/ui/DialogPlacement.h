#pragma once
// Places a dialog over the middle of the window it belongs to. Window managers
// that place new windows themselves at the screen's top left (or nowhere in
// particular) would otherwise open a message away from the window it is about.
#include <QWidget>

// Moves `dialog` (sized to its contents first) so that its centre lies on the
// centre of `over`'s window, kept inside the available area of that window's
// screen. Without `over` the dialog is centred on its own screen.
void CentreOnWindow(QWidget& dialog, const QWidget* over);
