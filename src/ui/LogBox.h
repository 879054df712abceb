#pragma once
// Read-only multi-line text box with a border and a vertical scroll bar, in two
// kinds. The log box keeps its last line in view as text is added, scrolls
// sideways where a line is longer than the box, and offers "Save log…" in its
// context menu. The information box shows each line whole when it fits, and
// otherwise cut in the middle ("/home/user/…/images/pda.bin"), so that the
// file name stays in view; its whole text is its tooltip.
#include <QFont>
#include <QPlainTextEdit>
#include <QStringList>
#include <string_view>

class CLogBox : public QPlainTextEdit {
public:
    explicit CLogBox(bool followLastLine, QWidget* parent = nullptr);

    // Whole text; line ends "\r\n" or "\n" start a new line.
    void SetText(std::string_view utf8);
    // Continues the text: a piece without a line end continues the current line.
    void Append(std::string_view utf8);
    // The whole text (an information box may show its lines shortened).
    QString Text() const;
    // What the box shows now.
    QString ShownText() const { return toPlainText(); }

    // Writes the whole text to `path` (UTF-8, a line end after each line). False
    // when the file cannot be written.
    bool SaveTo(const QString& path) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ScrollToEnd();
    // The information box's lines, each cut in the middle to the box's width.
    void ShowElided();
    // Shows the lines elided to the box's width in `text`; true when all of them show.
    bool ShowLines(const QStringList& lines, const QFont& text);
    void SaveLog();

    bool m_bFollow;
    bool m_bPendingCr = false;  // a piece ended in "\r"; its "\n" may start the next
    QString m_strFull;          // the information box's whole text
};
