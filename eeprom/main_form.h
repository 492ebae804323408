// TfrmMain: Eeprog's main window, layout and a view of its session, which
// owns the adapter (the parallel port, or where BRINGUP_I2C names one a kernel
// I2C adapter), the chip parameters and the dump buffer, and runs the
// operations on its worker while the window goes on handling its events.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "eeprog_session.h"
#include "lpt.h"

class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolBar;
class QToolButton;

namespace eeprog {

class TfrmAbout;

// A status bar panel that asks for the room its whole text needs. One that
// may be shortened (a kernel adapter's name can run to dozens of letters)
// shows what fits, ending in "…", with the whole text as its tooltip; one
// that may not keeps its whole text, and the others give way.
class StatusPanel : public QLabel {
public:
    StatusPanel(int least, bool shortens, QWidget* parent);
    void setWhole(const QString& text);
    // The whole text, or as much as the panel's width holds.
    QString shown() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTip();

    const int least_;
    const bool shortens_;
};

class TfrmMain : public QMainWindow, private EeprogView {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Handlers, each bound to its control's or the window's event.
    void FormShow();
    void FormClose();
    void cbMSChange();
    // Typing ends (Enter, leaving the field): a catalogue name becomes the
    // chip, any other text gives way to the active chip's name.
    void cbMSEditingFinished();
    void btnTestClick();
    void btnReadClick();
    void btnWriteClick();
    void btnTestDumpClick();
    void MOpenClick();
    void MSaveAsClick();
    void btmAboutClick();
    void StopClick();
    void LED_ON() { session_.setLed(true); }
    void LED_OFF() { session_.setLed(false); }

    // What the session keeps, for tests and the benchmark.
    const lpt::ParallelPort& port() const { return session_.port(); }
    const std::optional<std::vector<std::uint8_t>>& dumpBuffer() const { return session_.buffer(); }
    std::uint16_t lastAddr() const { return session_.lastAddr(); }
    int addrBytes() const { return session_.addrBytes(); }
    std::uint8_t savedLptMode() const { return session_.savedLptMode(); }
    bool shown() const { return shown_; }
    bool transferRunning() const { return session_.running(); }
    bool onKernelAdapter() const { return session_.onKernelAdapter(); }

signals:
    // An operation has ended and the window is as it will stay (closed, when
    // a close waited for it).
    void transferFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void VisibleArray();
    // The controls an operation disables, all but the stop button.
    std::array<QWidget*, 9> heldControls() const;

    // EeprogView
    void showAdapter(const QString& where, const QString& kind, const QString& state) override;
    void showNotice(const QString& text) override;
    void showError(const QString& text, const QString& caption) override;
    void showInformation(const QString& text, const QString& caption) override;
    bool askYesNo(const QString& text, const QString& caption) override;
    void showChip(const QString& name, std::uint32_t cells, int addrBytes) override;
    void bufferChanged() override { VisibleArray(); }
    void showAction(const QString& text) override;
    void paint() override { repaint(); }
    void showProgressMaximum(int maximum) override;
    void showProgress(int position) override;
    void transferStarted(Operation operation) override;
    void transferEnded(Operation operation, const TransferOutcome& outcome) override;
    void readyToClose() override { close(); }

    EeprogSession session_{AdapterChoice::FromEnvironment(), *this};
    bool shown_ = false;
    bool closed_ = false;
    std::vector<bool> enabledBefore_;  // of the controls an operation disables

    QToolBar* ToolBar1 = nullptr;
    QWidget* Splitter2 = nullptr;
    QToolButton* btnOpen = nullptr;
    QToolButton* btnSave = nullptr;
    QWidget* Splitter1 = nullptr;
    QToolButton* ByteMode = nullptr;
    QToolButton* Stop = nullptr;
    QToolButton* btmAbout = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cbMS = nullptr;
    QLabel* lbInfo = nullptr;
    QLabel* lbAddr = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnWrite = nullptr;
    QPushButton* btnRead = nullptr;
    QPushButton* btnTestDump = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* lbReadByte = nullptr;
    QProgressBar* ProgressBar = nullptr;
    StatusPanel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    TfrmAbout* frmAbout = nullptr;
};

}  // namespace eeprog
