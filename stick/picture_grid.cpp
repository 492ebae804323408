#include "picture_grid.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace veltrope {

QRect SquareRect(int row, int column) {
    return {ColumnLeft(column), RowTop(row), ColumnWidth(column), kSquareHeight};
}

PictureGrid::PictureGrid(const Picture& picture, QWidget* parent)
    : QWidget(parent), picture_(picture) {
    setFixedSize(kGridWidth, kGridHeight);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect dirty = event->rect();
    const int first = std::max(0, ColumnAt(std::max(0, dirty.left())));
    const int lastX = std::min(kGridWidth - 1, dirty.right());
    const int last = lastX < 0 ? -1 : ColumnAt(lastX);
    for (int c = first; c <= last && c >= 0; ++c) {
        for (int r = 0; r < kRows; ++r) {
            const QRect square = SquareRect(r, c);
            if (!dirty.intersects(square)) continue;
            p.fillRect(square, Qt::black);
            p.fillRect(square.adjusted(1, 1, -1, -1), picture_.lit(r, c) ? kLitColor : kUnlitColor);
        }
    }
}

void PictureGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = RowAt(pos.y()), column = ColumnAt(pos.x());
    if (row >= 0 && column >= 0) emit squarePressed(row, column);
}

void PictureGrid::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace veltrope
