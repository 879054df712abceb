#pragma once
// A static text whose text and background colours the program changes at run
// time: the slot status label.
#include <QBrush>
#include <QColor>
#include <QLabel>

class CColorStaticST : public QLabel {
public:
    explicit CColorStaticST(QWidget* parent = nullptr);

    // An invalid colour restores the system's button text, resp. button face, colour.
    void SetTextColor(const QColor& colour);
    void SetBkColor(const QColor& colour);
    QColor GetTextColor() const { return m_crTextColor; }
    QColor GetBkColor() const { return m_crBkColor; }
    CColorStaticST& SetTransparentBk(bool transparent);
    bool IsTransparentBk() const { return m_bTransparent; }
    // The brush the background is painted with.
    const QBrush& BackgroundBrush() const { return m_brBkgnd; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_crTextColor;
    QColor m_crBkColor;
    QBrush m_brBkgnd;
    bool m_bTransparent = false;
};
