// The board port tester's window: opens the serial port, sets the direction of
// the board's ports A and B, writes a typed byte to a port and reads one back.
// What each action sends and whose answer a byte is are the exchange's; the
// window lends it the line and a view of its controls.
#pragma once

#include <QWidget>
#include <memory>

#include "board_exchange.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QToolButton;

namespace ui {
class EventSerialPort;
class Lamp;
class PortError;
}  // namespace ui

namespace boardprobe {

// How long a byte may wait for a stalled line (flow control held by the
// board) before the write fails: the window is never held without end.
inline constexpr unsigned kWriteDeadlineMs = 1000;
// The log keeps this many lines, the latest: a board that streams bytes at
// the wrong speed must not fill the memory.
inline constexpr int kLogLines = 1000;

class RadioGroup;

class TForm1 : public QWidget, private BoardView {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;  // closes the port

    // Event handlers, each bound to its control's or the port's event.
    void FormCreate();
    void bSetupCOMClick();
    void Button_OpenClick();
    void ComPortOpen();
    void ComPortClose();
    void rgPORTAClick();
    void rgPORTBClick();
    void sbSendPORTAClick();
    void sbSendPORTBClick();
    void sbGetPORTAClick();
    void sbGetPORTBClick();
    void ComPortRxChar(int count);
    void AnswerTimerTimer();

private:
    // The controls of one board port.
    struct BoardPortControls {
        BoardPort port;
        RadioGroup* direction = nullptr;
        QLineEdit* data = nullptr;
        QToolButton* send = nullptr;
        QToolButton* get = nullptr;
    };
    class PortLine;

    void buildWindow();
    void connectPort();
    void directionClick(const BoardPortControls& port);
    void sendClick(const BoardPortControls& port);
    void getClick(const BoardPortControls& port);
    void openComPort();
    const BoardPortControls& controlsOf(BoardPort port) const;

    // BoardView
    bool hasData(BoardPort port) const override;
    std::uint8_t dataByte(BoardPort port) const override;
    void showDirection(BoardPort port, Direction direction) override;
    void showAnswer(BoardPort port, const QString& text) override;
    void showNotice(const QString& text) override;
    void appendLog(const QString& line) override;
    void startAnswerWait(std::chrono::milliseconds wait) override;

    QPushButton* bSetupCOM = nullptr;
    QPushButton* Button_Open = nullptr;
    RadioGroup* rgPORTA = nullptr;
    RadioGroup* rgPORTB = nullptr;
    QLineEdit* eDataPORTA = nullptr;
    QToolButton* sbSendPORTA = nullptr;
    QToolButton* sbGetPORTA = nullptr;
    QLineEdit* eDataPORTB = nullptr;
    QToolButton* sbSendPORTB = nullptr;
    QToolButton* sbGetPORTB = nullptr;
    ui::Lamp* ComLed5 = nullptr;
    ui::Lamp* ComLed6 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QTimer* AnswerTimer = nullptr;
    ui::EventSerialPort* ComPort = nullptr;

    BoardPortControls portA_{};
    BoardPortControls portB_{};
    std::unique_ptr<PortLine> line_;
    std::unique_ptr<BoardExchange> exchange_;
    // Set while the port opens, so a failing setup step reads as an open failure.
    bool opening_ = false;
};

}  // namespace boardprobe
