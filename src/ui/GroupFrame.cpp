#include "ui/GroupFrame.h"

#include <QFontMetrics>
#include <algorithm>
#include <QPainter>
#include <QPalette>

namespace {
// Distance of the title from the frame's left line, and the gap left on each
// side of the title where the top line is cut, in pixels.
constexpr int kTitleIndent = 6;
constexpr int kTitleGap = 2;
// An etched line is two pixels: the dark line and the light one below or right of it.
constexpr int kLine = 2;
}  // namespace

CGroupFrame::CGroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect CGroupFrame::FrameRect() const {
    // Without a title the frame starts at the top; with one its top line runs
    // through the middle of the title's text.
    const int top = title().isEmpty() ? 0 : QFontMetrics(font()).height() / 2;
    return QRect(0, top, width(), height() - top);
}

QRect CGroupFrame::TitleRect() const {
    if (title().isEmpty()) return QRect();
    const QFontMetrics fm(font());
    const int left = kTitleIndent + kTitleGap;
    const int right = std::min(width() - kTitleIndent - kTitleGap, left + fm.horizontalAdvance(title()));
    return QRect(left, 0, std::max(0, right - left), fm.height());
}

QRect CGroupFrame::InnerRect() const {
    const QRect frame = FrameRect();
    return frame.adjusted(kLine, kLine, -kLine, -kLine);
}

void CGroupFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = FrameRect();
    const QRect title = TitleRect();
    const QColor dark = palette().color(QPalette::Mid);
    const QColor light = palette().color(QPalette::Light);
    const int l = frame.left(), t = frame.top(), r = frame.right(), b = frame.bottom();
    // The top line, cut where the title sits.
    const auto topLine = [&](int y) {
        if (title.isEmpty()) {
            p.drawLine(l, y, r - 1, y);
            return;
        }
        p.drawLine(l, y, title.left() - kTitleGap, y);
        p.drawLine(title.right() + kTitleGap, y, r - 1, y);
    };
    p.setPen(dark);
    topLine(t);
    p.drawLine(l, t, l, b - 1);
    p.drawLine(l, b - 1, r - 1, b - 1);
    p.drawLine(r - 1, t, r - 1, b - 1);
    p.setPen(light);
    topLine(t + 1);
    p.drawLine(l + 1, t + 1, l + 1, b - 2);
    p.drawLine(l, b, r, b);
    p.drawLine(r, t, r, b);
    if (!title.isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.setFont(font());
        // Elided only when it is really wider than the box: the eliding
        // measure can differ from the advance by a pixel.
        const QFontMetrics fm(font());
        const QString text = fm.horizontalAdvance(this->title()) <= title.width()
                                 ? this->title()
                                 : fm.elidedText(this->title(), Qt::ElideRight, title.width());
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   text);
    }
}
