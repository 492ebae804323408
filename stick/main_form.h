// TMainForm: Veltrope's one main window: the picture, its grid and listing,
// the two modal windows, and the session's view. The settings record and the
// open channel (if any) are the session's; the window lends it the serial
// ports and shows what it reports.
#pragma once

#include <QMainWindow>
#include <memory>

#include "com_port.h"
#include "picture.h"
#include "stick_session.h"

class QAction;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStatusBar;

namespace veltrope {

class PictureGrid;
class TConfigDlgForm;
class TDelayTestForm;

class TMainForm : public QMainWindow, private StickView {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Picture
    std::uint8_t GetColumn(int column) const;
    void SetColumn(int value, int column);  // leaves the listing as it is
    void ShowPicture();

    // Handlers
    void BitShapeMouseDown(int row, int column);
    void ClearAllClick();
    void SetAllClick();
    void ShiftLeftClick();
    void ShiftRightClick();
    void TestScansionClick();
    void FileOpenClick();
    void FileSaveClick();
    void WriteEEPromClick();
    void CancelWriteClick();
    void ReadEEPromClick();
    void CancelReadClick();
    void ExitClick();
    void ChangeSettingsFileClick();
    // First activation only: defaults and the channel on the default port.
    void FormActivate();
    void FormClose();

    const Picture& picture() const { return picture_; }
    const PortSettings& settings() const { return session_.settings(); }
    // The open channel, or null.
    StickChannel* channel() const { return session_.channel(); }
    bool started() const { return session_.started(); }
    bool readRunning() const { return session_.readRunning(); }
    // How often the window has let pending events run inside a command: a
    // read step ends between two.
    int readPumps() const { return readPumps_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void pictureChanged();

    // StickView
    void clearLog() override;
    void appendLog(const QString& line) override;
    std::uint8_t column(int column) const override;
    void setColumn(std::uint8_t value, int column) override;
    void showTransfers(bool writing, bool reading) override;
    void pumpEvents() override;
    std::optional<PortSettings> askSettings(const PortSettings& current) override;
    void warn(const QString& text) override;
    void showError(const QString& text) override;
    void tell(const QString& text) override;
    void showStatus(const QString& text) override;
    void showTransferFailure(const QString& text) override;

    Picture picture_;
    ComPorts ports_;
    StickSession session_{ports_, *this};
    int readPumps_ = 0;

    QPushButton* ClearAll = nullptr;
    QPushButton* SetAll = nullptr;
    QPushButton* ShiftLeft = nullptr;
    QPushButton* ShiftRight = nullptr;
    QPushButton* TestScansion = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    PictureGrid* BitShapes = nullptr;
    QAction* FileOpen = nullptr;
    QAction* FileSave = nullptr;
    QAction* WriteEEProm = nullptr;
    QAction* ReadEEProm = nullptr;
    QAction* CancelWrite = nullptr;
    QAction* CancelRead = nullptr;
    QAction* Exit = nullptr;
    QAction* ChangeSettingsFile = nullptr;
    TDelayTestForm* DelayTestForm = nullptr;
    TConfigDlgForm* ConfigDlgForm = nullptr;
};

}  // namespace veltrope
