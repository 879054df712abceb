#pragma once
// What an operator does to a Qt window in a test: let its event loop run until
// a state is reached, click one of its buttons.
#include <functional>

class COrvaneDlg;

// Runs Qt's event loop until `done` holds or `ms` passed; returns done().
bool RunQtUntil(const std::function<bool()>& done, int ms);
// Clicks control `id` of `dlg` when it is a button that is enabled; returns whether it did.
bool ClickButton(COrvaneDlg& dlg, int id);
