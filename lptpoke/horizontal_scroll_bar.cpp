/*
 * Key presses on the horizontal scroll bar go through a key-to-action table and become slider
 * actions, and any key the table does not map goes on to QScrollBar's own handling. held and letGo
 * let a handler see whether a mouse press is still working the bar, and end that press with a
 * made-up left-button release.
 */
#include "horizontal_scroll_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace lptpoke {

namespace {

// The direction is fixed by the key alone, whatever the layout direction or inversion. Any other
// key gives SliderNoAction, which keyPressEvent takes to mean the key is not handled here.
QAbstractSlider::SliderAction ActionFor(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            return QAbstractSlider::SliderSingleStepSub;
        case Qt::Key_Right:
        case Qt::Key_Down:
            return QAbstractSlider::SliderSingleStepAdd;
        case Qt::Key_PageUp:
            return QAbstractSlider::SliderPageStepSub;
        case Qt::Key_PageDown:
            return QAbstractSlider::SliderPageStepAdd;
        case Qt::Key_Home:
            return QAbstractSlider::SliderToMinimum;
        case Qt::Key_End:
            return QAbstractSlider::SliderToMaximum;
        default:
            return QAbstractSlider::SliderNoAction;
    }
}

}  // namespace

HorizontalScrollBar::HorizontalScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    // Qt leaves scroll bars out of the focus chain; this one is worked by keys too.
    setFocusPolicy(Qt::StrongFocus);
}

bool HorizontalScrollBar::held() const {
    return repeatAction() != SliderNoAction || isSliderDown();
}

void HorizontalScrollBar::letGo() {
    // The release is placed at the widget's origin with no buttons left down, and goes through the
    // normal release handler, as the user's own release would.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), mapToGlobal(QPointF()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    mouseReleaseEvent(&release);
}

void HorizontalScrollBar::keyPressEvent(QKeyEvent* event) {
    const SliderAction action = ActionFor(event->key());
    if (action == SliderNoAction)
        QScrollBar::keyPressEvent(event);
    else
        triggerAction(action);
}

}  // namespace lptpoke
