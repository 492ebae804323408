// The 8 x 255 squares of the picture, drawn from the picture's column bytes.
// One widget paints them all and finds the square under a press; each square
// keeps its own place, size, fill and black one-pixel outline.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include "picture.h"

namespace veltrope {

inline const QColor kLitColor(255, 0, 0);
inline const QColor kUnlitColor(128, 128, 128);

QRect SquareRect(int row, int column);

class PictureGrid : public QWidget {
    Q_OBJECT
public:
    PictureGrid(const Picture& picture, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kGridWidth, kGridHeight}; }

signals:
    // Any mouse button; a double click arrives as two presses.
    void squarePressed(int row, int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // A mouse reports a double click as press, release, double click,
    // release: the double click is the second press, and it counts as one.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const Picture& picture_;
};

}  // namespace veltrope
