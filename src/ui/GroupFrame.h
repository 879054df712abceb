#pragma once
// A group box drawn as the layouts expect one: an etched frame whose top line
// runs through the middle of the title, the title cut into that line near the
// left end. The frame is drawn the same way under every style, so that the
// controls placed inside the box by the layout stay clear of its lines.
#include <QGroupBox>
#include <QRect>

class CGroupFrame : public QGroupBox {
public:
    explicit CGroupFrame(const QString& title, QWidget* parent = nullptr);

    // The frame's outer rectangle and the title's rectangle, in the box's coordinates.
    QRect FrameRect() const;
    QRect TitleRect() const;
    // The area inside the frame lines.
    QRect InnerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
