/*
 * Draws an eight-pin chip with a notch, a pin-1 dot and the label "24C" into a square transparent
 * pixmap of any size, on a 32-unit grid scaled to that size. ProgramIcon gathers five sizes of the
 * same drawing into one icon. The about dialog uses that icon for its window and a 128-pixel copy
 * as its only content.
 */
#include "about_form.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace eeprog {

namespace {

QPixmap ChipPicture(int size) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit is a 32nd of the side, so a 16-pixel picture has u = 0.5 and a 128-pixel one u = 4.
    const qreal u = size / 32.0;
    // Four pins a side, then the body over them, then the notch and the pin-1 dot.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB0, 0xB0, 0xB0));
    for (int i = 0; i < 4; ++i) {
        const qreal y = (7 + i * 5.5) * u;
        p.drawRect(QRectF(3 * u, y, 4 * u, 2.5 * u));
        p.drawRect(QRectF(25 * u, y, 4 * u, 2.5 * u));
    }
    p.setBrush(QColor(0x20, 0x20, 0x28));
    p.drawRoundedRect(QRectF(7 * u, 4 * u, 18 * u, 24 * u), 1.5 * u, 1.5 * u);
    p.setBrush(QColor(0x50, 0x50, 0x58));
    p.drawEllipse(QPointF(16 * u, 4 * u), 3 * u, 3 * u);
    p.setBrush(QColor(0xE0, 0x30, 0x30));
    p.drawEllipse(QPointF(11 * u, 9 * u), 1.5 * u, 1.5 * u);
    p.setPen(QColor(0xF0, 0xF0, 0xF0));
    QFont font;
    // A pixel size must be at least 1: at 16 pixels 5.5 × 0.5 = 2.75 truncates to 2, and at 5
    // pixels or fewer it would truncate to 0.
    font.setPixelSize(qMax(1, static_cast<int>(5.5 * u)));
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(7 * u, 12 * u, 18 * u, 14 * u), Qt::AlignCenter, QStringLiteral("24C"));
    return picture;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(ChipPicture(size));
    return icon;
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("О Программе"));
    setWindowIcon(ProgramIcon());
    setFixedSize(311, 229);
    auto* picture = new QLabel(this);
    picture->setPixmap(ChipPicture(128));
    picture->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
}

}  // namespace eeprog
