// TfrmMain: Eeprog's main window. It owns the adapter's port (or, where
// BRINGUP_I2C names one, a kernel I2C adapter), the chip parameters and the
// dump buffer, and runs every operation on the GUI thread, repainting as it goes.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "adapter_port.h"
#include "i2c_dev_transport.h"
#include "lib_i2c.h"
#include "lpt.h"
#include "transfers.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolBar;
class QToolButton;

namespace eeprog {

class TfrmAbout;

class TfrmMain : public QMainWindow, private TransferView {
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
    void LED_ON() override;
    void LED_OFF() override;

    // What the window keeps, for tests and the benchmark.
    const lpt::ParallelPort& port() const { return adapter_.port(); }
    const std::optional<std::vector<std::uint8_t>>& dumpBuffer() const { return DumpBuf; }
    std::uint16_t lastAddr() const { return LastAddr; }
    int addrBytes() const { return AddrBytes; }
    std::uint8_t savedLptMode() const { return adapter_.savedMode(); }
    bool shown() const { return shown_; }
    bool transferRunning() const { return transferRunning_; }
    bool onKernelAdapter() const { return onKernelAdapter_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void VisibleArray();
    bool chipChosen() const;
    ChipGeometry geometry() const;
    TransferMode mode() const;
    // Runs a read, write or compare with only the stop button usable.
    void runTransfer(const std::function<void()>& transfer);
    void openKernelAdapter(const std::string& name);
    // The transport the operations use; false (after saying why) when the
    // kernel adapter asked for did not open.
    bool transportReady();
    I2cTransport& transport();

    // TransferView
    void startProgress(int maximum) override;
    void stepProgress(int cells) override;
    void resetProgress() override;
    void showAction(const QString& text) override;
    void repaintChanged() override;
    void repaintWhole() override;
    void rebuildHexView() override { VisibleArray(); }
    void showError(const QString& text, const QString& caption) override;
    void showResult(const QString& text, const QString& caption) override;
    bool stopRequested() override { return stopRequested_; }
    bool askYesNo(const QString& text, const QString& caption) override;

    AdapterPort adapter_;
    I2cBus bus_{adapter_.port(), *this};
    bool onKernelAdapter_ = false;
    std::unique_ptr<I2cDevTransport> kernelAdapter_;
    QString kernelAdapterError_;
    std::uint16_t LastAddr = 0;
    int AddrBytes = 0;
    std::uint16_t PageSize = 0;
    QString activeChip_;  // the catalogue name in use; empty before the first choice
    std::optional<std::vector<std::uint8_t>> DumpBuf;
    int progressPosition_ = 0;  // handed to the bar when the window paints
    bool shown_ = false;
    bool closed_ = false;
    bool transferRunning_ = false;
    bool stopRequested_ = false;
    bool closeAfterTransfer_ = false;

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
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    TfrmAbout* frmAbout = nullptr;
};

}  // namespace eeprog
