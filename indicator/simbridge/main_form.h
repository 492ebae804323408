// The bridge's window: while switched on, every tick asks the simulator for
// its eleven values over UDP and sends them as one frame to the indicator board.
#pragma once

#include <QWidget>
#include <chrono>
#include <optional>

#include "bridge_frame.h"
#include "frame_port.h"
#include "simulator_client.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace simbridge {

// Where the simulator is and how the bridge paces itself; tests use their own.
struct BridgeSettings {
    std::uint16_t simulatorPort = kSimulatorPort;
    std::chrono::milliseconds receiveTimeout = kReceiveTimeout;
    std::chrono::milliseconds tickInterval{200};
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr, const BridgeSettings& settings = {});

    void Button1Click();
    void Timer1Timer();
    void myerrsockhandle();

    bool bridgeOn() const { return BridgeOn; }
    bool tickRunning() const { return ticking_; }

private:
    // What went wrong in a tick, so that the same failure in the ticks after
    // it is not shown again every 200 ms.
    enum class Failure { ZeroLength, Conversion, Port, Other };

    void buildWindow();
    void toggleBridge();
    void tick();
    void report(Failure failure, const QString& text);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;

    SimulatorClient IdUDPClient1;
    indicator::FramePort XComm1;
    QString portName_ = QStringLiteral("COM2");
    Replies replies_;
    bool BridgeOn = false;

    bool ticking_ = false;
    int pressesDuringTick_ = 0;
    std::optional<Failure> lastFailure_;
};

}  // namespace simbridge
