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

// Smallest font of an information box's lines, in pixels: legible still.
constexpr int kMinInfoFontPixels = 9;

const char kSaveLogText[] = "Save log\xE2\x80\xA6";
}  // namespace

CLogBox::CLogBox(bool followLastLine, QWidget* parent)
    : QPlainTextEdit(parent), m_bFollow(followLastLine) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log scrolls sideways to its long lines; an information box shortens
    // its lines instead and never needs to.
    setHorizontalScrollBarPolicy(m_bFollow ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(1);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CLogBox::SetText(std::string_view utf8) {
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
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(Lines(utf8, m_bPendingCr));
    ScrollToEnd();
}

QString CLogBox::Text() const { return m_bFollow ? toPlainText() : m_strFull; }

void CLogBox::ScrollToEnd() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    horizontalScrollBar()->setValue(0);
}

void CLogBox::ShowElided() {
    QStringList lines = m_strFull.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    const int margins = 2 * static_cast<int>(document()->documentMargin()) + 2;
    // The box is only a few lines of the dialog font high: its text is drawn
    // smaller, down to a legible floor, until every line shows.
    QFont text = font();
    const int rows = std::max<int>(1, static_cast<int>(lines.size()));
    while (QFontMetrics(text).lineSpacing() * rows > viewport()->height() - margins &&
           QFontInfo(text).pixelSize() > kMinInfoFontPixels) {
        text.setPixelSize(QFontInfo(text).pixelSize() - 1);
    }
    document()->setDefaultFont(text);
    const QFontMetrics metrics(text);
    const int width = viewport()->width() - margins;
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideMiddle, width);
    setPlainText(lines.join(u'\n'));
    setToolTip(m_strFull.trimmed());
}

void CLogBox::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (!m_bFollow && !m_strFull.isEmpty()) ShowElided();
}

bool CLogBox::SaveTo(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QString text = Text();
    if (!text.isEmpty() && !text.endsWith(u'\n')) text += u'\n';
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

void CLogBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    if (m_bFollow) {
        menu->addSeparator();
        menu->addAction(QString::fromUtf8(kSaveLogText), this, [this] { SaveLog(); });
    }
    menu->exec(event->globalPos());
    delete menu;
}

void CLogBox::SaveLog() {
    const QString path = QFileDialog::getSaveFileName(
        this, QString::fromUtf8(kSaveLogText), QDir::home().filePath(QStringLiteral("orvane-log.txt")),
        QStringLiteral("Text (*.txt);;All files (*)"));
    if (path.isEmpty()) return;
    if (!SaveTo(path)) {
        QMessageBox::warning(this, QString::fromUtf8(kSaveLogText),
                             QStringLiteral("The log could not be written to %1.").arg(path));
    }
}
