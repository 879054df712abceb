/*
 * Gives a frameless dialog its own painted frame, caption and caption buttons, with the mouse
 * handling a window manager would otherwise supply. ComputeRects derives the button and logo
 * rectangles from the window width and the bitmaps; painting and hit testing both use them, so it
 * must run again after either changes. Mouse events go to the OnNc methods, which keep the pressed
 * button in m_bPressed and m_nPressed and redraw it through RepaintButton. OnInitDialog loads the
 * bitmaps and resets colours and the minimise button, so the setters must be called after it.
 */
#include "ui/DrawH2Dlg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "ui/DialogUnits.h"

namespace {
// The button is drawn 2 pixels right and down while it is held.
constexpr int kPressShift = 2;
}  // namespace

CDrawH2Dlg::CDrawH2Dlg(CaptionStyle style, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_style(style),
      m_client(new QWidget(this)) {
    // Leaves room for the edge, the caption band and one more row; SetClientSize adds the same
    // amounts to the window's height, so the two must change together.
    m_client->move(kEdge, kCaption + kEdge + 1);
    // Clicks on the client area belong to the dialog's controls, never to the caption.
    m_client->setAttribute(Qt::WA_NoMousePropagation);
    setMouseTracking(true);
    setFont(DialogFont());
}

void CDrawH2Dlg::OnInitDialog() {
    m_bmpIcon = LogoBitmap();
    m_bmpClose = CloseBitmap(m_style);
    m_bmpMin = MinimiseBitmap(m_style);
    // The title face is a bitmap font whose smallest size has 13-pixel cells; the
    // platform picks that size for both requested heights, which Liberation Sans
    // matches at 11 pixels.
    m_titleFont = QFont(QStringLiteral("Liberation Sans"));
    m_titleFont.setPixelSize(11);
    m_titleFont.setStyleHint(QFont::SansSerif);
    if (m_style == CaptionStyle::Downloader) {
        m_crCaption = QColor(255, 215, 0);
        m_crFrame = QColor(0, 50, 0);
        m_crTitleBar = QColor(255, 215, 0);
        m_crText = QColor(0, 128, 0);
        m_titleFont.setWeight(QFont::Bold);
    } else {
        m_crCaption = QColor(49, 49, 189);
        m_crFrame = QColor(0, 50, 0);
        m_crTitleBar = QColor(0, 4, 0);
        m_crText = QColor(255, 255, 255);
        m_titleFont.setWeight(QFont::Normal);
    }
    m_bMinButton = false;
    m_bPressed = false;
    // The bitmaps have to be loaded by now, since the rectangles take their sizes.
    ComputeRects();
}

CDrawH2Dlg& CDrawH2Dlg::SetMinButton(bool on) {
    m_bMinButton = on;
    // The rectangle of the minimise button exists only while it is on, and the title band grows or
    // shrinks with it, so everything is laid out and painted again.
    ComputeRects();
    update();
    return *this;
}
CDrawH2Dlg& CDrawH2Dlg::SetCaptionColor(const QColor& c) {
    // The colour setters only store the value; it shows at the next paint.
    m_crCaption = c;
    return *this;
}
CDrawH2Dlg& CDrawH2Dlg::SetFrameColor(const QColor& c) {
    m_crFrame = c;
    return *this;
}
CDrawH2Dlg& CDrawH2Dlg::SetTitleBarColor(const QColor& c) {
    m_crTitleBar = c;
    return *this;
}
CDrawH2Dlg& CDrawH2Dlg::SetTitleTextColor(const QColor& c) {
    m_crText = c;
    return *this;
}

void CDrawH2Dlg::SetClientSize(QSize size) {
    m_client->resize(size);
    // The new width must be set before ComputeRects, which places the buttons from the right edge.
    setFixedSize(size.width() + 2 * kEdge, size.height() + kCaption + kEdge + 1 + kEdge);
    ComputeRects();
}

void CDrawH2Dlg::ComputeRects() {
    const int W = width();
    const int E = kEdge, C = kCaption;
    {
        const int w = m_bmpClose.width(), h = m_bmpClose.height();
        const int top = E + (C - 3 - h) / 2 + 1;
        // Built from corner points, which QRect treats as inclusive, hence the - 1 terms. A button
        // 12 wide in a window 300 wide covers x 282 to 293.
        m_rcClose = QRect(QPoint(W - w - 6, top), QPoint(W - 6 - 1, top + h - 1));
    }
    if (m_bMinButton) {
        const int w = m_bmpMin.width(), h = m_bmpMin.height();
        const int bottom = m_rcClose.bottom() + 1;  // exclusive, as the close button's
        const int closeW = m_rcClose.width();
        // Shares its bottom line with the close button and leaves 3 pixels between them: with both
        // 12 wide in a window of 300, it covers x 267 to 278 and the close button starts at 282.
        m_rcMin =
            QRect(QPoint(W - w - closeW - 9, bottom - h), QPoint(W - closeW - 9 - 1, bottom - 1));
    } else {
        // An empty rectangle contains no point and is skipped by DrawButton.
        m_rcMin = QRect();
    }
    {
        const int w = m_bmpIcon.width(), h = m_bmpIcon.height();
        const int top = E + (C - 3 - h) / 2 + 1;
        m_rcIcon = QRect(QPoint(E + 6, top), QPoint(E + w + 6 - 1, top + h - 1));
    }
}

// The exclusive right end of the inner band. In both cases it stops E + 4 pixels left of the
// leftmost button; the constants 13 and 10 follow from the offsets 9 and 6 in ComputeRects and
// must change with them.
int CDrawH2Dlg::TitleBarRight() const {
    const int W = width(), E = kEdge;
    if (m_bMinButton) return W - E - m_rcClose.width() - m_rcMin.width() - 13;
    return W - E - m_rcClose.width() - 10;
}

// Button 0 is close, any other value minimise. The caption colour is filled in at the position not
// in use, then the bitmap is drawn over it, so that no remains of the other state show.
void CDrawH2Dlg::DrawButton(QPainter& p, int which, bool pressed) {
    const QRect rc = which == 0 ? m_rcClose : m_rcMin;
    const QPixmap& bmp = which == 0 ? m_bmpClose : m_bmpMin;
    if (rc.isNull()) return;
    if (pressed) {
        p.fillRect(rc, m_crCaption);
        p.drawPixmap(rc.topLeft() + QPoint(kPressShift, kPressShift), bmp);
    } else {
        p.fillRect(rc.translated(kPressShift, kPressShift), m_crCaption);
        p.drawPixmap(rc.topLeft(), bmp);
    }
}

void CDrawH2Dlg::RepaintButton(int which, bool pressed) {
    // The state is stored first because paintEvent reads it. The area is widened by the press
    // shift to cover both positions, and repaint() draws at once, so the released look appears
    // before the dialog closes or minimises.
    m_nButtonState[which] = pressed ? 1 : 0;
    const QRect rc = which == 0 ? m_rcClose : m_rcMin;
    repaint(rc.adjusted(0, 0, kPressShift, kPressShift));
}

void CDrawH2Dlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = width(), H = height();
    const int E = kEdge, C = kCaption, B = C + E;

    // The standard frame: button face with a raised edge.
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.fillRect(0, 0, W, 1, QColor(212, 208, 200));
    p.fillRect(0, 0, 1, H, QColor(212, 208, 200));
    p.fillRect(0, H - 1, W, 1, QColor(64, 64, 64));
    p.fillRect(W - 1, 0, 1, H, QColor(64, 64, 64));
    p.fillRect(1, H - 2, W - 2, 1, QColor(128, 128, 128));
    p.fillRect(W - 2, 1, 1, H - 2, QColor(128, 128, 128));

    // Caption band: rows E to B - 1, from x = E up to W - E.
    p.fillRect(E, E, W - 2 * E, B - E, m_crCaption);
    // Frame lines at the left and the top edge.
    p.fillRect(1, 1, 1, B - 1, m_crFrame);
    p.fillRect(1, 1, W - E - 1, 1, m_crFrame);

    DrawButton(p, 0, m_nButtonState[0] != 0);
    if (m_bMinButton) DrawButton(p, 1, m_nButtonState[1] != 0);

    // Inner band behind the logo and the title: rows E + 1 to B - 3.
    const int right = TitleBarRight();
    // In a window too narrow for the band its width would be zero or negative, so it is left out.
    if (right > E + 1)
        p.fillRect(E + 1, E + 1, right - (E + 1), (B - 3) - (E + 1) + 1, m_crTitleBar);

    p.drawPixmap(m_rcIcon.topLeft(), m_bmpIcon);

    p.setFont(m_titleFont);
    p.setPen(m_crText);
    const QFontMetrics fm(m_titleFont);
    const int t = fm.height();
    const int x = m_rcIcon.right() + 1 + 6;
    // Centres the text with the same formula as the logo and the close button. drawText expects
    // the baseline, so the ascent is added to this top line.
    const int y = E + (C - t - 3) / 2 + 1;
    p.drawText(x, y + fm.ascent(), windowTitle());
}

void CDrawH2Dlg::OnNcLButtonDown(QPoint pos) {
    if (m_rcClose.contains(pos)) {
        m_bPressed = true;
        m_nPressed = 0;
        RepaintButton(0, true);
        return;
    }
    if (m_bMinButton && m_rcMin.contains(pos)) {
        m_bPressed = true;
        m_nPressed = 1;
        RepaintButton(1, true);
        return;
    }
    // The rest of the caption band moves the window.
    if (pos.y() < CaptionBottom()) {
        QWindow* w = windowHandle();
        // The window system is asked to do the move first. If it can't, the dialog follows the
        // mouse itself in mouseMoveEvent, holding the point where it was grabbed.
        if (w == nullptr || !w->startSystemMove()) {
            m_bDragging = true;
            m_dragOffset = pos;
        }
    }
}

void CDrawH2Dlg::OnNcLButtonUp(QPoint pos) {
    m_bDragging = false;
    // The action happens on release, and only if the press is still valid. Which button was
    // pressed isn't checked here: OnNcHitTest drops the press as soon as a move leaves that
    // button.
    if (!m_bPressed) return;
    if (m_rcClose.contains(pos)) {
        m_bPressed = false;
        // The press is cleared and the button redrawn before the action.
        RepaintButton(0, false);
        OnCaptionClose();
    } else if (m_bMinButton && m_rcMin.contains(pos)) {
        m_bPressed = false;
        RepaintButton(1, false);
        showMinimized();
    }
}

void CDrawH2Dlg::OnNcHitTest(QPoint pos) {
    if (!m_bPressed) return;
    const QRect rc = m_nPressed == 0 ? m_rcClose : m_rcMin;
    // Leaving the button cancels the press for good: coming back with the mouse button still held
    // does not press it again.
    if (!rc.contains(pos)) {
        m_bPressed = false;
        RepaintButton(m_nPressed, false);
    }
}

void CDrawH2Dlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) OnNcLButtonDown(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void CDrawH2Dlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    OnNcHitTest(pos);
    // The held button is checked as well, so that a drag whose release never arrived does not go
    // on moving the window.
    if (m_bDragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void CDrawH2Dlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) OnNcLButtonUp(event->position().toPoint());
    QDialog::mouseReleaseEvent(event);
}
