#include "lamp.h"

#include <QPainter>

namespace ui {

Lamp::Lamp(const QColor& litColor, QWidget* parent)
    : QWidget(parent), litColor_(litColor), offColor_(litColor.darker(350)) {
    glow_.setParent(this);  // a child, so that the glow can be watched from outside
    glow_.setSingleShot(true);
    glow_.setInterval(kGlowMs);
    connect(&glow_, &QTimer::timeout, this, [this] {
        const bool wasLit = isLit();
        glowing_ = false;
        repaintIfChanged(wasLit);
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Lamp::setOffColor(const QColor& color) {
    offColor_ = color;
    update();
}

void Lamp::setOn(bool on) {
    const bool wasLit = isLit();
    on_ = on;
    repaintIfChanged(wasLit);
}

void Lamp::flash() {
    const bool wasLit = isLit();
    glowing_ = true;
    glow_.start();
    repaintIfChanged(wasLit);
}

void Lamp::repaintIfChanged(bool wasLit) {
    if (isLit() != wasLit) update();
}

QSize Lamp::sizeHint() const { return {16, 16}; }

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool lit = isLit();
    const QColor fill = lit ? litColor_ : offColor_;
    const int side = qMin(width(), height()) - 2;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QRadialGradient shine(circle.center() - QPointF(side / 5.0, side / 5.0), side * 0.7);
    shine.setColorAt(0, fill.lighter(lit ? 160 : 130));
    shine.setColorAt(1, fill);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(shine);
    painter.drawEllipse(circle);
}

}  // namespace ui
