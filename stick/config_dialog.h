// TConfigDlgForm: the modal dialog that shows and edits a full serial
// configuration. The caller fills the copies, shows it, and takes the copies
// back when it ends with OK.
#pragma once

#include <QDialog>
#include <array>

#include "port_settings.h"

class QComboBox;
class QListWidget;
class QPushButton;

namespace veltrope {

class TCSpinEdit;

class TConfigDlgForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfigDlgForm(QWidget* parent = nullptr);

    // The dialog's copies.
    serial::DCB dcb{};
    serial::COMMTIMEOUTS timeouts{};
    QString portName;
    QString captionPortName;

    // Fills the controls from the copies (each time the dialog is shown).
    void FormActivate();
    // Moves the controls into the copies; ends the dialog with OK even when
    // the baud rate text is refused.
    void OKBtnClick();

    ConfigDialogFields controlFields() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidget* CheckListBox1;
    QComboBox* BaudRateComboBox;
    QComboBox* ComPortComboBox;
    QComboBox* DtrControlComboBox;
    QComboBox* RtsControlComboBox;
    TCSpinEdit* BitsInByte;
    QComboBox* ParityComboBox;
    QComboBox* StopBitsComboBox;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;
    std::array<TCSpinEdit*, kSpinCount> spins_{};
};

}  // namespace veltrope
