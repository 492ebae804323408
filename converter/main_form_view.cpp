// The window as the session's view: what the user typed, read as the values
// the session asks for, and what the session shows.
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include "int_conversion.h"
#include "main_form.h"
#include "message_log.h"

namespace linkset {

int TMainForm::address() const { return ui::StrToInt(EditAdress->text()); }

void TMainForm::setAddress(int address) {
    // Only a changed text raises the field's change event.
    const QString text = QString::number(address);
    if (text != EditAdress->text()) EditAdress->setText(text);
}

int TMainForm::newAddress() const { return ui::StrToInt(EditNewAdress->text()); }
// A pause beyond the bound would hold the window for as long: the field
// takes it no more than it takes text.
int TMainForm::pause() const { return ui::StrToIntWithin(Edit2->text(), 0, kLongestPauseMs); }
int TMainForm::baudPosition() const { return cbBaudRate->currentIndex(); }
void TMainForm::selectBaudPosition(int position) { cbBaudRate->setCurrentIndex(position); }

void TMainForm::showParameter(std::uint8_t readCommand, int position) {
    parameterLists_.at(readCommand)->setCurrentIndex(position);
}

void TMainForm::clearParameters() {
    for (auto& [command, list] : parameterLists_) list->setCurrentIndex(-1);
}

void TMainForm::appendLog(const QString& text) { Memo1->addText(text); }

void TMainForm::setAddressProgress(int address) { ProgressBar1->setValue(address); }
void TMainForm::setBaudProgress(int position) { ProgressBar2->setValue(position); }

void TMainForm::setSearchButtonsEnabled(unsigned buttons, bool enabled) {
    if (buttons & sbAddressFind) SpeedButtonAdressFind->setEnabled(enabled);
    if (buttons & sbBaudRateFind) SpeedButtonBaudRateFind->setEnabled(enabled);
    if (buttons & sbAll) SpeedButtonAll->setEnabled(enabled);
}

void TMainForm::remindKeptBytes(int ms) { keptBytesReminder_->start(ms); }

}  // namespace linkset
