/*
 * Moves a bit mask into and out of a modal dialog's check boxes. The constructor builds the
 * widgets once from the layout table; DoModal then ticks the boxes, runs the dialog, and OnOK
 * writes the mask back before closing. A caller therefore sets m_nCommandMask before DoModal and
 * reads it afterwards.
 */
#include "ui/CDialogNandSelect.h"

#include <QCheckBox>
#include <QPushButton>

#include "ui/DialogBuilder.h"
#include "ui/DialogUnits.h"

CCDialogNandSelect::CCDialogNandSelect(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    const DialogSpec& dialog = NandSelectDialog();
    setWindowTitle(QString::fromUtf8(dialog.title));
    setFont(DialogFont());
    const BuiltDialog built = BuildDialog(this, dialog, DialogFont());
    setFixedSize(built.clientSize);
    // The layout must hold a check box for each of these ids: at() throws when one is missing, and
    // the cast does not check the type.
    for (int k = 0; k < kCommandCount; ++k)
        m_pCheck[static_cast<std::size_t>(k)] =
            static_cast<QCheckBox*>(built.byId.at(kFirstId + k));
    auto* ok = static_cast<QPushButton*>(built.byId.at(1));
    m_pOk = ok;
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
}

void CCDialogNandSelect::OnInitDialog() {
    for (int k = 0; k < kCommandCount; ++k)
        m_pCheck[static_cast<std::size_t>(k)]->setChecked((m_nCommandMask >> k) & 1);
}

void CCDialogNandSelect::OnOK() {
    int mask = 0;
    // Boxes 0 and 2 ticked give 1 | 4 = 5.
    for (int k = 0; k < kCommandCount; ++k)
        if (m_pCheck[static_cast<std::size_t>(k)]->isChecked()) mask |= 1 << k;
    m_nCommandMask = mask;
    done(1);
}

int CCDialogNandSelect::DoModal() {
    OnInitDialog();
    return exec() == 1 ? 1 : 2;
}
