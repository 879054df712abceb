#pragma once
// Builds the controls of a dialog layout as widgets, placed in pixels converted
// from dialog units with the given font's base units.
#include <QWidget>
#include <map>
#include <vector>

#include "ui/DialogTemplates.h"
#include "ui/DialogUnits.h"

struct BuiltControl {
    const ControlSpec* layout;
    QWidget* widget;
};

struct BuiltDialog {
    std::vector<BuiltControl> controls;  // in layout order
    std::map<int, QWidget*> byId;        // controls that have an id
    QSize clientSize;                    // the dialog's size in pixels
};

// Each widget carries the property "controlId" (int).
BuiltDialog BuildDialog(QWidget* parent, const DialogSpec& dialog, const QFont& font);
