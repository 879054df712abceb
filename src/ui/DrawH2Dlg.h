#pragma once
// A frameless dialog that draws its own caption band: frame lines, a logo, the
// window title and bitmap close and minimise buttons, which it also operates.
// The dialog's controls live in Client(); everything around it is the
// "non-client" part this class paints and handles.
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include "ui/CaptionBitmaps.h"

class CDrawH2Dlg : public QDialog {
public:
    // Metrics of the drawn frame, in pixels: the edge (both directions) and the caption height.
    static constexpr int kEdge = 2;
    static constexpr int kCaption = 19;

    explicit CDrawH2Dlg(CaptionStyle style, QWidget* parent = nullptr);

    // Loads the three bitmaps and sets the colours and title font of the style.
    virtual void OnInitDialog();

    CDrawH2Dlg& SetMinButton(bool on);
    CDrawH2Dlg& SetCaptionColor(const QColor& c);
    CDrawH2Dlg& SetFrameColor(const QColor& c);
    CDrawH2Dlg& SetTitleBarColor(const QColor& c);
    CDrawH2Dlg& SetTitleTextColor(const QColor& c);

    // The area that holds the dialog's controls.
    QWidget* Client() const { return m_client; }
    // Sizes the window so that its client area has `size`.
    void SetClientSize(QSize size);

    // Where the buttons and the logo were last drawn, in window coordinates.
    QRect CloseRect() const { return m_rcClose; }
    QRect MinRect() const { return m_rcMin; }
    QRect IconRect() const { return m_rcIcon; }
    // Right end (exclusive) of the inner title band.
    int TitleBarRight() const;
    int CaptionBottom() const { return kCaption + kEdge; }
    bool IsButtonPressed() const { return m_bPressed; }

    // The caption's mouse handling, positions in window coordinates.
    void OnNcLButtonDown(QPoint pos);
    void OnNcLButtonUp(QPoint pos);
    void OnNcHitTest(QPoint pos);

protected:
    // Release on the close button: the dialog's OK handling.
    virtual void OnCaptionClose() { accept(); }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ComputeRects();
    void DrawButton(QPainter& p, int which, bool pressed);
    void RepaintButton(int which, bool pressed);

    CaptionStyle m_style;
    QWidget* m_client;
    QRect m_rcIcon, m_rcClose, m_rcMin;
    QPixmap m_bmpIcon, m_bmpClose, m_bmpMin;
    QColor m_crCaption, m_crFrame, m_crTitleBar, m_crText;
    QFont m_titleFont;
    bool m_bPressed = false;
    bool m_bMinButton = false;
    int m_nPressed = 0;  // 0 close, 1 minimise

    // Painting a button pressed or released between full paints.
    int m_nButtonState[2] = {0, 0};  // 0 released, 1 pressed
    bool m_bDragging = false;
    QPoint m_dragOffset;
};
