// TMainForm: Veltrope's one main window. It owns the picture, the serial
// settings record, the open channel (if any) and the two modal windows.
#pragma once

#include <QMainWindow>
#include <memory>

#include "picture.h"
#include "stick_session.h"

class QAction;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSplitter;

namespace veltrope {

class PictureGrid;
class TComPort;
class TConfigDlgForm;
class TDelayTestForm;

class TMainForm : public QMainWindow {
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
    TComPort* channel() const { return session_.channel(); }
    bool started() const { return session_.started(); }
    bool readRunning() const { return session_.readRunning(); }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void pictureChanged();

    Picture picture_;
    StickSession session_;

    QPushButton* ClearAll = nullptr;
    QPushButton* SetAll = nullptr;
    QPushButton* ShiftLeft = nullptr;
    QPushButton* ShiftRight = nullptr;
    QPushButton* TestScansion = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QListWidget* ListBox1 = nullptr;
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
