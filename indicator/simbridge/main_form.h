// The bridge's window: while switched on, every tick asks the simulator for
// its eleven values over UDP and sends them as one frame to the indicator
// board. What a tick does is the session's; the window is its view.
#pragma once

#include <QWidget>
#include <chrono>

#include "bridge_session.h"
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

class TForm1 : public QWidget, private BridgeView {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr, const BridgeSettings& settings = {});

    void Button1Click();
    void Timer1Timer();

    bool bridgeOn() const { return session_.on(); }
    bool tickRunning() const { return session_.tickRunning(); }

private:
    void buildWindow();

    // BridgeView
    void showStatus(BridgeStatus status) override;
    QString chosenPort() const override;
    void keepDrawing() override;
    void showError(const QString& text) override;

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
    BoardOnPort board_{XComm1};
    BridgeSession session_{IdUDPClient1, board_, *this};
};

}  // namespace simbridge
