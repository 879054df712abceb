/*
 * Paints a label's background and word-wrapped text from colours held in members, which start as
 * the palette's button colours. The two colour setters store their value and call update(), which
 * only schedules a repaint; paintEvent then reads the members.
 */
#include "ui/ColorStaticST.h"

#include <QPainter>
#include <QPalette>

CColorStaticST::CColorStaticST(QWidget* parent) : QLabel(parent) {
    m_crTextColor = palette().color(QPalette::ButtonText);
    m_crBkColor = palette().color(QPalette::Button);
    m_brBkgnd = QBrush(m_crBkColor);
}

void CColorStaticST::SetTextColor(const QColor& colour) {
    m_crTextColor = colour.isValid() ? colour : palette().color(QPalette::ButtonText);
    update();
}

void CColorStaticST::SetBkColor(const QColor& colour) {
    m_crBkColor = colour.isValid() ? colour : palette().color(QPalette::Button);
    // paintEvent fills with the brush, not with m_crBkColor, so both must change together.
    m_brBkgnd = QBrush(m_crBkColor);
    update();
}

CColorStaticST& CColorStaticST::SetTransparentBk(bool transparent) {
    m_bTransparent = transparent;
    return *this;
}

void CColorStaticST::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_bTransparent) p.fillRect(rect(), m_brBkgnd);
    p.setFont(font());
    p.setPen(m_crTextColor);
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
}
