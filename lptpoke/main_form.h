// The I/O port probe's window: the scroll bar writes its position to port 888
// as it moves, the button reads port 120 and shows the byte.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace lptpoke {

class HorizontalScrollBar;

// The data register of the first parallel port, and the port the button reads.
inline constexpr int kWritePort = 888;
inline constexpr int kReadPort = 120;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    // Event handlers, each bound to its control's event.
    void ScrollBar1Change(int position);
    void Button1Click();

private:
    QLabel* Label1 = nullptr;
    HorizontalScrollBar* ScrollBar1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label2 = nullptr;
};

}  // namespace lptpoke
