/*
 * Sizes a dialog, centres it on a window or screen, then shifts it back inside the available area
 * if it sticks out.
 */
#include "ui/DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

void CentreOnWindow(QWidget& dialog, const QWidget* over) {
    dialog.adjustSize();
    const QWidget* window = over ? over->window() : nullptr;
    QScreen* screen = window ? window->screen() : dialog.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint centre = window ? window->frameGeometry().center() : area.center();
    QRect placed(QPoint(0, 0), dialog.frameGeometry().size());
    placed.moveCenter(centre);
    if (area.isValid()) {
        // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 999 a
        // dialog 300 wide may start at 700 at most. Taking max last keeps the left edge visible
        // when the dialog is too wide.
        placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() - placed.width() + 1)));
        placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() - placed.height() + 1)));
    }
    dialog.move(placed.topLeft());
}
