#include "ui/LogBox.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>

namespace {
// Text with "\r\n" and lone "\r" turned into "\n".
QString Lines(std::string_view utf8, bool& pendingCr) {
    QString in = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QString out;
    out.reserve(in.size());
    for (QChar c : in) {
        // The flag outlives the call, so "ab\r" followed by "\ncd" gives one line break, not two.
        if (pendingCr) {
            pendingCr = false;
            if (c == u'\n') continue;  // the "\n" of a "\r\n" already written
        }
        if (c == u'\r') {
            out += u'\n';
            pendingCr = true;
        } else {
            out += c;
        }
    }
    return out;
}

// Smallest font of an information box's lines, in pixels: legible still, and
// small enough that three rows fit the box under the fonts of a minimal system.
constexpr int kMinInfoFontPixels = 8;

// "[Binary File]", "[Pda Binary File]": the first line of an image's information.
bool IsHeading(const QString& line) {
    return line.size() > 2 && line.startsWith(u'[') && line.endsWith(u']');
}

const char kSaveLogText[] = "Save log\xE2\x80\xA6";
}  // namespace

CLogBox::CLogBox(bool followLastLine, QWidget* parent)
    : QPlainTextEdit(parent), m_bFollow(followLastLine) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log always has its scroll bar; an information box shows all its lines
    // and needs one only when they cannot be made to fit.
    setVerticalScrollBarPolicy(m_bFollow ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    // The log scrolls sideways to its long lines; an information box shortens
    // its lines instead and never needs to.
    setHorizontalScrollBarPolicy(m_bFollow ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // An information box has no room to spare around its few lines.
    document()->setDocumentMargin(m_bFollow ? 1 : 0);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CLogBox::SetText(std::string_view utf8) {
    // A "\r" that ended the old text must not swallow a "\n" that starts the new one.
    m_bPendingCr = false;
    if (!m_bFollow) {
        m_strFull = Lines(utf8, m_bPendingCr);
        ShowElided();
        return;
    }
    setPlainText(Lines(utf8, m_bPendingCr));
    ScrollToEnd();
}

void CLogBox::Append(std::string_view utf8) {
    if (!m_bFollow) {
        m_strFull += Lines(utf8, m_bPendingCr);
        ShowElided();
        return;
    }
    // A separate cursor leaves the user's selection from being replaced, and insertText, unlike
    // appendPlainText, does not start a new paragraph.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(Lines(utf8, m_bPendingCr));
    ScrollToEnd();
}

QString CLogBox::Text() const { return m_bFollow ? toPlainText() : m_strFull; }

void CLogBox::ScrollToEnd() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    // Back to the left, so that the starts of the lines are in view.
    horizontalScrollBar()->setValue(0);
}

void CLogBox::ShowElided() {
    QStringList lines = m_strFull.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    // The box is only a few lines of the dialog font high. A heading line
    // ("[Binary File]") shares its row with the line after it when the box is
    // too low for both; then the text is drawn smaller, down to a legible
    // floor, until every line shows (the box's own layout decides).
    QFont text = font();
    bool shown = ShowLines(lines, text);
    if (!shown && lines.size() > 1 && IsHeading(lines.front())) {
        lines[0] += u' ' + lines[1];
        lines.removeAt(1);
        shown = ShowLines(lines, text);
    }
    while (!shown && QFontInfo(text).pixelSize() > kMinInfoFontPixels) {
        text.setPixelSize(QFontInfo(text).pixelSize() - 1);
        shown = ShowLines(lines, text);
    }
    setToolTip(m_strFull.trimmed());
}

bool CLogBox::ShowLines(const QStringList& lines, const QFont& text) {
    document()->setDefaultFont(text);
    const QFontMetrics metrics(text);
    const int margins = 2 * static_cast<int>(document()->documentMargin()) + 2;
    const int width = viewport()->width() - margins;
    QStringList shown = lines;
    for (QString& line : shown) line = metrics.elidedText(line, Qt::ElideMiddle, width);
    setPlainText(shown.join(u'\n'));
    return verticalScrollBar()->maximum() == 0;
}

void CLogBox::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Cutting starts from the full text again, so a wider box brings hidden parts back.
    if (!m_bFollow && !m_strFull.isEmpty()) ShowElided();
}

bool CLogBox::SaveTo(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QString text = Text();
    // An empty log stays an empty file instead of gaining a blank line.
    if (!text.isEmpty() && !text.endsWith(u'\n')) text += u'\n';
    const QByteArray bytes = text.toUtf8();
    // Written data may still sit in the buffer; flush brings out a late failure such as a full
    // disk.
    return file.write(bytes) == bytes.size() && file.flush();
}

void CLogBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    if (m_bFollow) {
        menu->addSeparator();
        menu->addAction(QString::fromUtf8(kSaveLogText), this, [this] { SaveLog(); });
    }
    menu->exec(event->globalPos());
    // The caller owns the standard menu, and exec returns once it has closed.
    delete menu;
}

void CLogBox::SaveLog() {
    const QString path = QFileDialog::getSaveFileName(
        this, QString::fromUtf8(kSaveLogText), QDir::home().filePath(QStringLiteral("orvane-log.txt")),
        QStringLiteral("Text (*.txt);;All files (*)"));
    // An empty path means the user cancelled, which is no error.
    if (path.isEmpty()) return;
    if (!SaveTo(path)) {
        QMessageBox::warning(this, QString::fromUtf8(kSaveLogText),
                             QStringLiteral("The log could not be written to %1.").arg(path));
    }
}
