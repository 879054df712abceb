#pragma once
// Read-only multi-line text box with a border and a vertical scroll bar. The
// log box variant keeps its last line in view as text is added.
#include <QPlainTextEdit>
#include <string_view>

class CLogBox : public QPlainTextEdit {
public:
    explicit CLogBox(bool followLastLine, QWidget* parent = nullptr);

    // Whole text; line ends "\r\n" or "\n" start a new line.
    void SetText(std::string_view utf8);
    // Continues the text: a piece without a line end continues the current line.
    void Append(std::string_view utf8);
    QString Text() const { return toPlainText(); }

private:
    void ScrollToEnd();
    bool m_bFollow;
    bool m_bPendingCr = false;  // a piece ended in "\r"; its "\n" may start the next
};
