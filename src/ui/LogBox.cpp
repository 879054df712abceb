#include "ui/LogBox.h"

#include <QScrollBar>
#include <QTextCursor>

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
}  // namespace

CLogBox::CLogBox(bool followLastLine, QWidget* parent)
    : QPlainTextEdit(parent), m_bFollow(followLastLine) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long lines scroll sideways with the caret but show no scroll bar of their own.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(1);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CLogBox::SetText(std::string_view utf8) {
    m_bPendingCr = false;
    setPlainText(Lines(utf8, m_bPendingCr));
    if (m_bFollow) ScrollToEnd();
}

void CLogBox::Append(std::string_view utf8) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(Lines(utf8, m_bPendingCr));
    if (m_bFollow) ScrollToEnd();
}

void CLogBox::ScrollToEnd() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    horizontalScrollBar()->setValue(0);
}
