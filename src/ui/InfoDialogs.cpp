#include "ui/InfoDialogs.h"

#include <QLabel>
#include <QPushButton>

#include "ui/CaptionBitmaps.h"
#include "ui/DialogBuilder.h"
#include "ui/DialogUnits.h"

namespace {
// The Warning dialog's face: a heavier, larger face than the main dialogs'.
QFont WarningFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    return font;
}

void WireOk(QDialog* dlg, const BuiltDialog& built) {
    // Control 1 is IDOK. The cast is unchecked, so both layouts must build that control as a
    // QPushButton.
    auto* ok = static_cast<QPushButton*>(built.byId.at(1));
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
}

constexpr Qt::WindowFlags kFrame =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}  // namespace

CWarningDlg::CWarningDlg(QWidget* parent) : QDialog(parent, kFrame) {
    const DialogSpec& dialog = WarningDialog();
    setWindowTitle(QString::fromUtf8(dialog.title));
    setFont(WarningFont());
    // The window and the builder get the same font; change both together.
    const BuiltDialog built = BuildDialog(this, dialog, WarningFont());
    setFixedSize(built.clientSize);
    WireOk(this, built);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent, kFrame) {
    const DialogSpec& dialog = AboutDialog();
    setWindowTitle(QString::fromUtf8(dialog.title));
    setFont(DialogFont());
    const BuiltDialog built = BuildDialog(this, dialog, DialogFont());
    setFixedSize(built.clientSize);
    // The logo goes into control 148, which must be a QLabel because this cast is unchecked too.
    for (const BuiltControl& c : built.controls)
        if (c.layout->id == 148) static_cast<QLabel*>(c.widget)->setPixmap(LogoBitmap());
    WireOk(this, built);
}
