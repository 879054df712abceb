#pragma once
// A progress bar that paints itself and writes a text centred across it: the
// caption set through its window text, or the percentage done when the caption
// is empty. The text changes colour where the filled part ends, so that it
// stays readable on both parts.
#include <QColor>
#include <QFrame>
#include <QString>

class CTextProgressCtrl : public QFrame {
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    // Returns the previous position, or -1 (and changes nothing) while the
    // control has no window. Repaints at once only when the filled width in
    // pixels changes.
    int SetPos(int pos);
    int GetPos() const { return m_nPos; }
    int OffsetPos(int delta);
    int StepIt();
    int SetStep(int step);
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    void SetShowText(bool show);

    CTextProgressCtrl& SetBarColor(const QColor& colour);
    CTextProgressCtrl& SetBgColor(const QColor& colour);
    CTextProgressCtrl& SetTextOnBgColor(const QColor& colour);
    CTextProgressCtrl& SetTextOnBarColor(const QColor& colour);
    QColor GetBarColor() const { return m_crBar; }
    QColor GetBgColor() const { return m_crBk; }
    QColor GetTextOnBgColor() const { return m_crTextOnBk; }
    QColor GetTextOnBarColor() const { return m_crTextOnBar; }

    // The caption; a different text is stored and repainted, an empty one brings
    // the percentage back.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_strText; }
    // The text the bar shows now.
    QString ShownText() const;

    // A one-pixel border around the bar; the bar fills what is inside it.
    void SetBordered(bool bordered);
    // Filled width in pixels of a bar `width` pixels wide.
    int FilledWidth(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool HasWindow() const;
    double Fraction() const;

    int m_nPos = 0;
    int m_nStepSize = 1;
    int m_nMax = 100;
    int m_nMin = 0;
    QString m_strText;
    bool m_bShowText = true;
    int m_nBarWidth = -1;
    QColor m_crBar;
    QColor m_crBk;
    QColor m_crTextOnBk;
    QColor m_crTextOnBar;
};
