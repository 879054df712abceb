/*
 * Turns a table of control specifications into live child widgets. BuildDialog measures the font
 * once, then for each entry has MakeControl create the widget and applies font, pixel geometry,
 * caption fitting, id and visibility to it. The result lists the widgets in layout order and by
 * id.
 */
#include "ui/DialogBuilder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "ui/ColorStaticST.h"
#include "ui/GroupFrame.h"
#include "ui/LogBox.h"
#include "ui/TextFit.h"
#include "ui/TextProgressCtrl.h"

namespace {
// Each widget is created as a child of parent, which then owns and deletes it; the pointers in
// BuiltDialog are valid only as long as the widgets live.
QWidget* MakeControl(QWidget* parent, const ControlSpec& c) {
    const QString caption = QString::fromUtf8(c.caption);
    switch (c.kind) {
        case ControlKind::GroupBox:
            return new CGroupFrame(caption, parent);
        case ControlKind::PushButton:
        case ControlKind::DefaultButton: {
            auto* b = new QPushButton(caption, parent);
            // In a QDialog, push buttons are auto-default unless told otherwise, and a focused one
            // would take over the Enter key from the layout's default button.
            b->setAutoDefault(false);
            b->setDefault(c.kind == ControlKind::DefaultButton);
            return b;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(caption, parent);
        case ControlKind::InfoBox:
            return new CLogBox(false, parent);
        case ControlKind::LogBox:
            return new CLogBox(true, parent);
        case ControlKind::StaticText: {
            auto* l = new QLabel(caption, parent);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setWordWrap(true);
            return l;
        }
        case ControlKind::SlotLabel: {
            auto* l = new CColorStaticST(parent);
            l->setText(caption);
            // In the middle of the label, whatever the font's height against the label's.
            l->setAlignment(Qt::AlignCenter);
            return l;
        }
        case ControlKind::ProgressBar: {
            auto* p = new CTextProgressCtrl(parent);
            p->SetBordered(true);
            p->SetWindowText(caption);
            return p;
        }
    }
    return nullptr;
}
}  // namespace

BuiltDialog BuildDialog(QWidget* parent, const DialogSpec& dialog, const QFont& font) {
    const DialogBaseUnits units = BaseUnitsOf(font);
    BuiltDialog built;
    built.clientSize = QSize(DluToPixelsX(units, dialog.cx), DluToPixelsY(units, dialog.cy));
    for (const ControlSpec& c : dialog.controls) {
        QWidget* w = MakeControl(parent, c);
        // Font and geometry must be set before FitText, which fits the caption to the room the
        // control has.
        w->setFont(font);
        w->setGeometry(DluToPixels(units, c.x, c.y, c.cx, c.cy));
        // Another font or style than the layout's can need more room than the
        // control has: the caption is made smaller rather than cut.
        FitText(*w);
        w->setProperty("controlId", c.id);
        // Static controls share the id -1, so they get no object name and no entry in byId;
        // control 1004 is named "IDC_1004".
        if (c.id != IDC_STATIC) w->setObjectName(QStringLiteral("IDC_%1").arg(c.id));
        w->setVisible(c.visible);
        // Stores the address of the layout entry, not a copy: the array behind dialog.controls
        // must outlive the BuiltDialog.
        built.controls.push_back({&c, w});
        if (c.id != IDC_STATIC) built.byId.emplace(c.id, w);
    }
    return built;
}
