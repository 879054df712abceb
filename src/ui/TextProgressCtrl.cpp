/*
 * Paints a progress bar while keeping repaints few. Fraction turns position and range into a
 * share, and FilledWidth turns that into whole pixels for both SetPos and paintEvent. SetPos keeps
 * the last filled width in m_nBarWidth and repaints only when it differs; a resize or border
 * change sets it to -1, since the old width no longer applies.
 */
#include "ui/TextProgressCtrl.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <cmath>

// The four colours are read from the palette once, here; text on the unfilled part takes the bar's
// own colour.
CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QFrame(parent) {
    const QPalette pal = palette();
    m_crBar = pal.color(QPalette::Highlight);
    m_crBk = pal.color(QPalette::Window);
    m_crTextOnBk = pal.color(QPalette::Highlight);
    m_crTextOnBar = pal.color(QPalette::Base);
    // Every pixel is painted by paintEvent: no background erase is needed.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CTextProgressCtrl::HasWindow() const {
    // A bar placed in a dialog has its window from the dialog's creation on; a
    // free-standing one only once it has been shown.
    return parentWidget() != nullptr || testAttribute(Qt::WA_WState_Created);
}

double CTextProgressCtrl::Fraction() const {
    if (m_nMax == m_nMin) return 0.0;
    // Widened to double before subtracting, so a very wide range cannot overflow int.
    return (static_cast<double>(m_nPos) - m_nMin) / (static_cast<double>(m_nMax) - m_nMin);
}

int CTextProgressCtrl::FilledWidth(int width) const {
    return static_cast<int>(std::trunc(width * Fraction()));
}

int CTextProgressCtrl::SetPos(int pos) {
    if (!HasWindow()) return -1;
    const int old = m_nPos;
    m_nPos = pos;
    const int barWidth = FilledWidth(contentsRect().width());
    // With a range of 0 to 100 on 50 pixels, going from 10 to 11 keeps 5 pixels filled and paints
    // nothing; 12 fills 6 and paints before SetPos returns.
    if (barWidth != m_nBarWidth) {
        m_nBarWidth = barWidth;
        repaint();
    }
    return old;
}

int CTextProgressCtrl::OffsetPos(int delta) { return SetPos(m_nPos + delta); }
int CTextProgressCtrl::StepIt() { return SetPos(m_nPos + m_nStepSize); }

int CTextProgressCtrl::SetStep(int step) {
    const int old = m_nStepSize;
    m_nStepSize = step;
    return old;
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    m_nMin = lower;
    m_nMax = upper;
}

void CTextProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = m_nMin;
    upper = m_nMax;
}

void CTextProgressCtrl::SetShowText(bool show) {
    // update() only queues a paint, so that paint already sees the flag stored below.
    if (HasWindow() && show != m_bShowText) update();
    m_bShowText = show;
}

CTextProgressCtrl& CTextProgressCtrl::SetBarColor(const QColor& colour) {
    m_crBar = colour;
    return *this;
}
CTextProgressCtrl& CTextProgressCtrl::SetBgColor(const QColor& colour) {
    m_crBk = colour;
    return *this;
}
CTextProgressCtrl& CTextProgressCtrl::SetTextOnBgColor(const QColor& colour) {
    m_crTextOnBk = colour;
    return *this;
}
CTextProgressCtrl& CTextProgressCtrl::SetTextOnBarColor(const QColor& colour) {
    m_crTextOnBar = colour;
    return *this;
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
    if (text != m_strText) {
        m_strText = text;
        update();
    }
}

QString CTextProgressCtrl::ShownText() const {
    if (!m_strText.isEmpty()) return m_strText;
    // Truncated, not rounded: 199 of 200 shows 99%.
    return QStringLiteral("%1%").arg(static_cast<int>(std::trunc(Fraction() * 100.0)));
}

void CTextProgressCtrl::SetBordered(bool bordered) {
    setFrameStyle(bordered ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    setLineWidth(1);
    m_nBarWidth = -1;
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    m_nBarWidth = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    if (frameStyle() != QFrame::NoFrame) {
        // Ends with this block, because another painter is opened on the same widget below.
        QPainter frame(this);
        drawFrame(&frame);
    }
    if (m_nMin >= m_nMax) return;
    const QRect r = contentsRect();
    const int split = r.left() + FilledWidth(r.width());
    const QRect filled(r.left(), r.top(), split - r.left(), r.height());
    // QRect::right() is the last pixel inside, hence the + 1: with left 1, width 100 and 30 pixels
    // filled, split is 31 and the rest is 100 + 1 - 31 = 70 wide.
    const QRect unfilled(split, r.top(), r.right() + 1 - split, r.height());

    // Drawn off screen first and copied in one piece, so that a repaint never flickers.
    QPixmap off(r.size() * devicePixelRatioF());
    off.setDevicePixelRatio(devicePixelRatioF());
    {
        // The painter must be gone before the pixmap is copied to the widget.
        QPainter p(&off);
        p.translate(-r.topLeft());  // drawing coordinates stay those of the control
        p.fillRect(filled, m_crBar);
        p.fillRect(unfilled, m_crBk);
        if (m_bShowText) {
            const QString text = ShownText();
            p.setFont(font());
            // The same text is drawn twice at the same place, each time clipped to one part, so a
            // letter crossing the split shows both colours.
            p.setClipRect(filled);
            p.setPen(m_crTextOnBar);
            p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
            p.setClipRect(unfilled);
            p.setPen(m_crTextOnBk);
            p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
        }
    }
    QPainter(this).drawPixmap(r.topLeft(), off);
}
