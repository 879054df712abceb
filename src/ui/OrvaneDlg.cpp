#include "ui/OrvaneDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "engine/Messages.h"
#include "ui/CDialogNandSelect.h"
#include "ui/ColorRef.h"
#include "ui/ColorStaticST.h"
#include "ui/Contrast.h"
#include "ui/DialogPlacement.h"
#include "ui/ImageFolders.h"
#include "ui/InfoDialogs.h"
#include "ui/LogBox.h"
#include "ui/TextProgressCtrl.h"

namespace {
CaptionStyle StyleOf(Variant v) {
    return v == Variant::Downloader ? CaptionStyle::Downloader : CaptionStyle::Upgrader;
}

const DialogSpec& LayoutOf(Variant v) {
    return v == Variant::Downloader ? DownloaderDialog() : UpgraderDialog();
}

// A string_view need not end in a zero byte, so the length is passed along.
QString FromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// "Images (*.bin)|*.bin|All (*.*)|*.*|" to Qt's ";;"-separated filters. Patterns
// match without regard to case, so "*.bin" also offers "*.BIN".
QString QtFilter(const std::string& filter) {
    // The example above splits into four parts, the empty one after the last bar being dropped,
    // and the pairs become "Images (*.bin *.BIN);;All (*.*)". A last description without patterns
    // is left out.
    const QStringList parts = FromUtf8(filter).split(u'|', Qt::SkipEmptyParts);
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        const qsizetype paren = desc.indexOf(u'(');
        // A description that begins with the parenthesis is kept whole, since cutting it would
        // leave no name.
        if (paren > 0) desc = desc.left(paren).trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            patterns << t;
            if (t != QLatin1String("*.*") && t.toUpper() != t) patterns << t.toUpper();
        }
        out << QStringLiteral("%1 (%2)").arg(desc, patterns.join(u' '));
    }
    return out.join(QStringLiteral(";;"));
}

// The progress bar's described text colour over its filled part.
const QColor kTextOnBar(0, 50, 0);

const char kStopAndCloseText[] = "A phone is being written. Stop and close?";

// The kind of image a file dialog is for: the filter's first description,
// "Eboot ROM Image" of "Eboot ROM Image (*.nb0)|*.nb0|".
QString ImageKind(const std::string& filter) {
    QString kind = FromUtf8(filter).section(u'|', 0, 0);
    const qsizetype paren = kind.indexOf(u'(');
    return (paren > 0 ? kind.left(paren) : kind).trimmed();
}

// Text of the caption menu's About entry: "Orvane 정보(&A)...".
const char kAboutMenuText[] = "Orvane \xEC\xA0\x95\xEB\xB3\xB4(&A)...";
}  // namespace

COrvaneDlg::COrvaneDlg(Variant variant, QWidget* parent)
    : COrvaneDlg(variant, LayoutOf(variant), parent) {}

COrvaneDlg::COrvaneDlg(Variant variant, const DialogSpec& dialog, QWidget* parent)
    : CDrawH2Dlg(StyleOf(variant), parent), m_variant(variant) {
    setWindowTitle(QString::fromUtf8(dialog.title));
    m_built = BuildDialog(Client(), dialog, DialogFont());
    SetClientSize(m_built.clientSize);
    m_pProgress = static_cast<CTextProgressCtrl*>(Control(IDC_PROGRESS));
    m_pLog = static_cast<CLogBox*>(Control(IDC_LOG));
    if (variant == Variant::Downloader)
        m_pSlotLabel = static_cast<CColorStaticST*>(Control(IDC_SLOT_LABEL));

    for (const BuiltControl& c : m_built.controls) {
        if (c.layout->id == IDC_STATIC) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(c.widget)) {
            const int id = c.layout->id;
            connect(b, &QAbstractButton::clicked, this, [this, id] {
                if (m_commandRoute) m_commandRoute(id);
            });
        }
    }
}

COrvaneDlg::~COrvaneDlg() = default;

void COrvaneDlg::OnInitDialog() {
    CDrawH2Dlg::OnInitDialog();
    SetMinButton(true);
    setWindowIcon(ProgramIcon(StyleOf(m_variant)));

    // Progress bar: caption shown, white unfilled part, dark green text over
    // the bar, black text over the rest, range 0 to 100 at 0.
    if (m_pProgress) SetUpProgress(*m_pProgress);

    if (m_pSlotLabel) m_pSlotLabel->SetBkColor(FromColorRef(SLOT_YELLOW));
    ApplyReadableColours();
}

void COrvaneDlg::SetUpProgress(CTextProgressCtrl& bar) {
    bar.SetShowText(true);
    bar.SetBgColor(QColor(255, 255, 255));
    bar.SetTextOnBgColor(QColor(0, 0, 0));
    bar.SetRange(0, 100);
    bar.SetPos(0);
}

void COrvaneDlg::ApplyReadableColours(CTextProgressCtrl& bar) const {
    const QColor highlight = palette().color(QPalette::Highlight);
    bar.SetBarColor(highlight);
    bar.SetTextOnBarColor(ReadableOn(kTextOnBar, highlight));
    bar.SetTextOnBgColor(ReadableOn(QColor(0, 0, 0), bar.GetBgColor()));
    bar.update();
}

void COrvaneDlg::ApplyReadableColours() {
    // The bar is filled in the palette's highlight colour, which a dark palette
    // makes dark; the label's text comes from the palette, its background is fixed.
    if (m_pProgress) ApplyReadableColours(*m_pProgress);
    if (m_pSlotLabel) {
        m_pSlotLabel->SetTextColor(
            ReadableOn(palette().color(QPalette::ToolTipText), m_pSlotLabel->GetBkColor()));
    }
}

void COrvaneDlg::changeEvent(QEvent* event) {
    CDrawH2Dlg::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) ApplyReadableColours();
}

// Gives null for an id that this variant's layout lacks. The callers that take an id pass over
// null, so the station can address a control that only the other program has.
QWidget* COrvaneDlg::Control(int controlId) const {
    const auto it = m_built.byId.find(controlId);
    return it == m_built.byId.end() ? nullptr : it->second;
}

void COrvaneDlg::EnableControl(int controlId, bool enable) {
    if (QWidget* w = Control(controlId)) w->setEnabled(enable);
}

void COrvaneDlg::SetChecked(int controlId, bool checked) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control(controlId))) b->setChecked(checked);
}

bool COrvaneDlg::IsChecked(int controlId) {
    // A missing control, or one that is not a button, reads as unchecked.
    auto* b = qobject_cast<QAbstractButton*>(Control(controlId));
    return b != nullptr && b->isChecked();
}

void COrvaneDlg::SetInfoText(int controlId, const std::string& text) {
    if (auto* box = dynamic_cast<CLogBox*>(Control(controlId))) box->SetText(text);
}

void COrvaneDlg::ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon) {
    QMessageBox box(this);
    box.setText(FromUtf8(text));
    box.setWindowTitle(FromUtf8(caption));
    switch (icon) {
        case MsgIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    CentreOnWindow(box, this);
    box.exec();
}

std::optional<std::string> COrvaneDlg::OpenFileDialog(const std::string& title,
                                                      const std::string& filter) {
    // Starts in the folder last used for this kind of image (the current folder
    // the first time) and remembers the folder of the file chosen.
    CImageFolders folders;
    const QString kind = ImageKind(filter);
    const QString path =
        QFileDialog::getOpenFileName(this, FromUtf8(title), folders.Folder(kind), QtFilter(filter));
    // An empty path means the user cancelled; the remembered folder then stays as it was.
    if (path.isEmpty()) return std::nullopt;
    folders.Remember(kind, path);
    return path.toStdString();
}

void COrvaneDlg::SetSlotColour(int slot, unsigned colour) {
    // There is a single label, for slot 0; other slots are ignored.
    if (slot != 0 || !m_pSlotLabel) return;
    m_pSlotLabel->SetBkColor(FromColorRef(colour));
    // Chosen again after the background, as a text colour that suited the old one may be
    // unreadable on the new.
    m_pSlotLabel->SetTextColor(
        ReadableOn(palette().color(QPalette::ToolTipText), m_pSlotLabel->GetBkColor()));
}

void COrvaneDlg::SetSlotCaption(int slot, const std::string& caption) {
    if (slot != 0 || !m_pSlotLabel) return;
    m_pSlotLabel->setText(FromUtf8(caption));
}

void COrvaneDlg::ReplaceLog(std::string_view text) {
    if (m_pLog) m_pLog->SetText(text);
}
void COrvaneDlg::AppendLog(std::string_view piece) {
    if (m_pLog) m_pLog->Append(piece);
}

void COrvaneDlg::SetProgressCaption(int slot, std::string_view caption) {
    if (slot == 0 && m_pProgress) m_pProgress->SetWindowText(FromUtf8(caption));
}

void COrvaneDlg::SetProgressPos(int slot, int percent) {
    if (slot == 0 && m_pProgress) m_pProgress->SetPos(percent);
}

void COrvaneDlg::ShowWarning() {
    CWarningDlg dlg(this);
    CentreOnWindow(dlg, this);
    dlg.exec();
}

unsigned COrvaneDlg::RunNandDialog(unsigned initialMask) {
    CCDialogNandSelect dlg(this);
    dlg.m_nCommandMask = static_cast<int>(initialMask & 0x7FFF);
    CentreOnWindow(dlg, this);
    dlg.DoModal();
    return static_cast<unsigned>(dlg.m_nCommandMask);
}

void COrvaneDlg::ShowAbout() {
    CAboutDlg dlg(this);
    CentreOnWindow(dlg, this);
    dlg.exec();
}

bool COrvaneDlg::AskStopAndClose() {
    QMessageBox box(QMessageBox::Question, windowTitle(), QString::fromUtf8(kStopAndCloseText),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    CentreOnWindow(box, this);
    m_pStopQuestion = &box;
    const bool yes = box.exec() == QMessageBox::Yes;
    m_pStopQuestion = nullptr;
    return yes;
}

void COrvaneDlg::DropStopQuestion() {
    if (m_pStopQuestion) m_pStopQuestion->done(QMessageBox::No);
}

void COrvaneDlg::BringToFront() {
    // Raising does not restore a minimised window, so that comes first.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    // A window manager may keep another window in front; the taskbar then shows this one waiting.
    QApplication::alert(this);
}

// Once End has begun the answer is yes without a question, so a close event during the ending does
// not ask again. Without a query set, no phone counts as being written, and the user is asked only
// when the query returns true.
bool COrvaneDlg::MayEnd() {
    if (m_bEnding) return true;
    return !(m_writingQuery && m_writingQuery()) || AskStopAndClose();
}

void COrvaneDlg::OnCaptionClose() {
    if (MayEnd()) End(CloseReason::CaptionClose);
}

// QDialog calls this for Esc. The base version is not called, so the dialog stays open when the
// user answers No.
void COrvaneDlg::reject() {
    if (MayEnd()) End(CloseReason::Escape);
}

// QDialog's own handler is not called, since it would go through reject and report the request as
// Escape.
void COrvaneDlg::closeEvent(QCloseEvent* event) {
    if (!MayEnd()) {
        event->ignore();
        return;
    }
    event->accept();
    End(CloseReason::CloseRequest);
}

void COrvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The caption's menu stands in for the window menu, which a frameless window lacks.
    if (event->pos().y() >= CaptionBottom()) return;
    QMenu menu(this);
    menu.addAction(QString::fromUtf8(kAboutMenuText), this, [this] { ShowAbout(); });
    menu.exec(event->globalPos());
}

void COrvaneDlg::End(CloseReason reason) {
    if (m_bEnding) return;
    m_bEnding = true;
    // Gone from the screen at once: what follows (the workers' end, the close
    // pause) happens behind it.
    hide();
    if (m_closeRoute) m_closeRoute(reason);
    QDialog::done(reason == CloseReason::CaptionClose ? 1 : 2);
}
