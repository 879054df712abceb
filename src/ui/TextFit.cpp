#include "ui/TextFit.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/GroupFrame.h"

namespace {
bool FitsOneLine(const QFontMetrics& fm, const QString& text, const QRect& room) {
    return fm.horizontalAdvance(text) <= room.width() && fm.height() <= room.height();
}

QRect ButtonRoom(const QAbstractButton& b, QStyle::SubElement element) {
    QStyleOptionButton opt;
    opt.initFrom(&b);
    opt.text = b.text();
    return b.style()->subElementRect(element, &opt, &b);
}
}  // namespace

bool TextFits(const QWidget& control) {
    const QFontMetrics fm(control.font());
    if (auto* b = qobject_cast<const QPushButton*>(&control))
        return FitsOneLine(fm, b->text(), ButtonRoom(*b, QStyle::SE_PushButtonContents));
    if (auto* c = qobject_cast<const QCheckBox*>(&control))
        return FitsOneLine(fm, c->text(), ButtonRoom(*c, QStyle::SE_CheckBoxContents));
    if (auto* g = dynamic_cast<const CGroupFrame*>(&control))
        return g->title().isEmpty() || fm.horizontalAdvance(g->title()) <= g->TitleRect().width();
    if (auto* l = qobject_cast<const QLabel*>(&control)) {
        if (l->text().isEmpty()) return true;
        const QRect room = l->contentsRect();
        if (!l->wordWrap()) return FitsOneLine(fm, l->text(), room);
        const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                           Qt::TextWordWrap | Qt::AlignLeft, l->text());
        return need.width() <= room.width() && need.height() <= room.height();
    }
    return true;
}

void FitText(QWidget& control) {
    while (!TextFits(control)) {
        QFont f = control.font();
        const int pixels = QFontInfo(f).pixelSize();
        if (pixels <= kMinFitFontPixels) return;
        f.setPixelSize(pixels - 1);
        // The copy's style hint is not carried over by itself: without it a
        // substitute font for a missing family may come from another style.
        f.setStyleHint(control.font().styleHint());
        control.setFont(f);
    }
}
