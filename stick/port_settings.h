// The serial settings the tool talks to the stick with: a DCB, the time-outs
// and the port name, their start-up defaults, their validation, and the values
// the settings dialog shows and takes back, as plain data.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "serial.h"

namespace veltrope {

struct PortSettings {
    serial::DCB dcb{};
    serial::COMMTIMEOUTS timeouts{};
    QString portName;
};

// "COM1", 9600 baud 8N1, time-outs 10, 10, 10, 0, 0. Throws ui::Error("Error create DCB")
// when the mode text is refused.
PortSettings DefaultPortSettings();

// Throws ui::Error with the message of the first check that fails.
void TestDcb(const serial::DCB& dcb);

// The lists of the settings dialog.
QStringList BaudRateItems();
QStringList DtrControlItems();
QStringList RtsControlItems();
QStringList ParityItems();
QStringList StopBitsItems();
// "COM1", "COM2", "COM3", then the serial devices present that are not already there.
QStringList PortItems(const QStringList& present);
// The flags of the check list, in item order.
QStringList FlagNames();

inline constexpr int kFlagCount = 11;
// The twelve spin edits, in order: XonLim, XoffLim, XonChar, XoffChar, ErrorChar,
// EofChar, EvtChar, then the five time-outs.
inline constexpr int kSpinCount = 12;
inline constexpr int kFirstTimeoutSpin = 7;
QStringList SpinNames();
struct SpinRange {
    int minimum, maximum;
};
SpinRange SpinRangeOf(int spin);

// What the dialog's controls hold. A list index of -1 is "no selection".
struct ConfigDialogFields {
    QString baudText;
    int byteSize = 0;
    QString portName;  // the selected port, empty for none
    int dtrIndex = -1, rtsIndex = -1, parityIndex = -1, stopBitsIndex = -1;
    std::array<bool, kFlagCount> flags{};
    std::array<int, kSpinCount> spins{};  // before the spin edits clamp them
};

// The control values for a settings record; a value with no list item gives -1.
ConfigDialogFields FieldsFromSettings(const serial::DCB& dcb, const serial::COMMTIMEOUTS& timeouts,
                                      const QString& portName);

// Takes the controls back into the record in the dialog's order: byte size
// first, then the baud rate text, which throws ui::Error when it is no whole
// number and so leaves everything after it as it was.
void TakeOverFields(const ConfigDialogFields& fields, serial::DCB& dcb,
                    serial::COMMTIMEOUTS& timeouts, QString& portName);

}  // namespace veltrope
