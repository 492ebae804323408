// From what the pin panel's fields hold to the frame it sends.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "indicator_frame.h"

namespace pinpanel {

// The field's text with every character but the digits 0 to 9 dropped.
QString CleanDigits(const QString& text);
// One field to an 8-bit output: its digits, 0 when it has none, at most 255.
// Throws ui::Error "'<digits>' is not a valid integer value" beyond 2147483647.
std::uint8_t CheckDigit(const QString& text);
// The "Pin 15" field: its digits, at most 1023, as the low byte and the value / 256.
struct TenBitOutput {
    std::uint8_t low = 0, high = 0;
};
TenBitOutput CheckDigit2(const QString& text);

// What the panel's controls hold when SEND is pressed.
struct PanelFields {
    QString address;                   // Edit9
    std::array<QString, 7> eightBit;   // Edit1, Edit2, Edit3, Edit5, Edit6, Edit7, Edit8
    QString pin15;                     // Edit4
    indicator::DigitalOutputs checks;  // CheckBox1 .. CheckBox5
};

// Every field converted before anything is sent: a text that is no number
// throws, and then no byte reaches the line.
indicator::IndicatorFrame PanelFrame(const PanelFields& fields);

}  // namespace pinpanel
