#include "panel_frame.h"

#include <algorithm>

#include "int_conversion.h"

namespace pinpanel {

namespace {

// The field's digits as an integer, 0 for none; beyond the 32-bit range it throws.
int DigitsValue(const QString& text) {
    QString digits = CleanDigits(text);
    if (digits.isEmpty()) digits = QStringLiteral("0");
    return ui::StrToInt(digits);
}

}  // namespace

QString CleanDigits(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') digits += c;
    return digits;
}

std::uint8_t CheckDigit(const QString& text) {
    return static_cast<std::uint8_t>(std::min(DigitsValue(text), 255));
}

TenBitOutput CheckDigit2(const QString& text) {
    indicator::IndicatorFrame frame;
    indicator::SetPin15(frame, DigitsValue(text));
    return {frame.Pin15Low, frame.Pin15High};
}

indicator::IndicatorFrame PanelFrame(const PanelFields& fields) {
    indicator::IndicatorFrame frame;
    // In the order the bytes go out, so an error names the first bad field.
    frame.Address = CheckDigit(fields.address);
    std::uint8_t* const pins[] = {&frame.Pin12, &frame.Pin13, &frame.Pin14, &frame.Pin16,
                                  &frame.Pin17, &frame.Pin18, &frame.Pin19};
    for (std::size_t i = 0; i < fields.eightBit.size(); ++i)
        *pins[i] = CheckDigit(fields.eightBit[i]);
    const TenBitOutput pin15 = CheckDigit2(fields.pin15);
    frame.Pin15Low = pin15.low;
    frame.Pin15High = pin15.high;
    frame.DigitalPins = indicator::DigitalPinsOf(fields.checks);
    return frame;
}

}  // namespace pinpanel
