#include "activity_lamp.h"

#include <QPainter>

namespace boardprobe {

ActivityLamp::ActivityLamp(const QColor& litColor, QWidget* parent)
    : QWidget(parent), litColor_(litColor) {
    glow_.setSingleShot(true);
    glow_.setInterval(kGlowMs);
    connect(&glow_, &QTimer::timeout, this, [this] { setLit(false); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActivityLamp::flash() {
    setLit(true);
    glow_.start();
}

void ActivityLamp::setLit(bool lit) {
    if (lit_ == lit) return;
    lit_ = lit;
    update();
}

QSize ActivityLamp::sizeHint() const { return {16, 16}; }

void ActivityLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = lit_ ? litColor_ : litColor_.darker(350);
    const int side = qMin(width(), height()) - 2;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QRadialGradient shine(circle.center() - QPointF(side / 5.0, side / 5.0), side * 0.7);
    shine.setColorAt(0, fill.lighter(lit_ ? 160 : 130));
    shine.setColorAt(1, fill);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(shine);
    painter.drawEllipse(circle);
}

}  // namespace boardprobe
