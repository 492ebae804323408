// The window as the session's view: the log in the list, the picture's
// columns, the cancel items, the settings dialog, and the notices through
// the program's dialogs.
#include <QAction>
#include <QCoreApplication>
#include <QListWidget>
#include <QStatusBar>

#include "app_shell.h"
#include "config_dialog.h"
#include "dialogs.h"
#include "main_form.h"

namespace veltrope {

void TMainForm::clearLog() { ListBox1->clear(); }

void TMainForm::appendLog(const QString& line) {
    ListBox1->addItem(line);
    // The newest line is the one that tells how the transfer goes.
    ListBox1->scrollToBottom();
}

std::uint8_t TMainForm::column(int column) const { return GetColumn(column); }

void TMainForm::setColumn(std::uint8_t value, int column) { SetColumn(value, column); }

void TMainForm::showTransfers(bool writing, bool reading) {
    CancelWrite->setEnabled(writing);
    CancelRead->setEnabled(reading);
}

void TMainForm::pumpEvents() {
    ++readPumps_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::optional<PortSettings> TMainForm::askSettings(const PortSettings& current) {
    ConfigDlgForm->dcb = current.dcb;
    ConfigDlgForm->timeouts = current.timeouts;
    ConfigDlgForm->portName = current.portName;
    ConfigDlgForm->captionPortName = current.portName;
    if (ConfigDlgForm->exec() != QDialog::Accepted) return std::nullopt;
    return PortSettings{ConfigDlgForm->dcb, ConfigDlgForm->timeouts, ConfigDlgForm->portName};
}

void TMainForm::warn(const QString& text) { ui::MessageBox(this, text, ui::Icon::Warning); }

void TMainForm::showError(const QString& text) { ui::ShowError(text, this); }

void TMainForm::tell(const QString& text) { ui::MessageBox(this, text); }

void TMainForm::showStatus(const QString& text) { StatusBar1->showMessage(text); }

void TMainForm::showTransferFailure(const QString& text) {
    ui::MessageBox(this, text, ui::Icon::Error);
}

}  // namespace veltrope
