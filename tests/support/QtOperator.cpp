/*
 * Pumps the Qt event loop until a condition holds and presses dialog buttons by control id.
 */
#include "support/QtOperator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>

#include "ui/OrvaneDlg.h"

bool RunQtUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so `done` must bear repeated calls.
    return done();
}

bool ClickButton(COrvaneDlg& dlg, int id) {
    auto* b = dynamic_cast<QAbstractButton*>(dlg.Control(id));
    if (b == nullptr || !b->isEnabled()) return false;
    b->click();
    return true;
}
