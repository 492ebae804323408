// A horizontal scroll bar that takes the keyboard as a Windows one does, and
// that a handler can make let go of a mouse press.
#pragma once

#include <QScrollBar>

namespace lptpoke {

class HorizontalScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit HorizontalScrollBar(QWidget* parent = nullptr);

    // Whether a mouse press still works the scroll bar: an arrow or the page
    // area repeating its step, or the slider being dragged.
    bool held() const;

    // Ends a press on an arrow, the page area or the slider as releasing the
    // button would. A message box that opens during the press takes the
    // release, and the scroll bar would go on repeating behind the box.
    void letGo();

protected:
    // Left and Up step back, Right and Down forward, Page Up and Page Down a
    // page, Home and End to the ends. (Qt 6.4 turns Left and Right around.)
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace lptpoke
