// Simbridge's three reply parsers and the scaling of their values into the
// indicator frame, fed eleven datagrams as the client hands them over
// (Latin-1 text). Each parser gives a decimal text; the frame is either made
// or refused with the conversion error of the first reply that overflows.
#include <fuzzer/FuzzedDataProvider.h>

#include <QRegularExpression>
#include <cstdint>
#include <string>

#include "app_shell.h"
#include "bridge_frame.h"
#include "fuzz_check.h"
#include "int_conversion.h"
#include "reply_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QRegularExpression unsignedDigits(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression signedDigits(QStringLiteral("^-?[0-9]+$"));

    FuzzedDataProvider in(data, size);
    simbridge::Replies replies;
    for (QString& reply : replies) {
        const std::string bytes = in.ConsumeRandomLengthString(200);
        reply = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    // The parsers each key uses, in the order BridgeFrame converts them.
    QString (*const parserOf[simbridge::kKeyCount])(const QString&) = {
        simbridge::Aparams, simbridge::Aparams, simbridge::Bparams, simbridge::Aparams,
        simbridge::Cparams, simbridge::Cparams, simbridge::Aparams, simbridge::Aparams,
        simbridge::Bparams, simbridge::Aparams, simbridge::Aparams};
    QString firstBad;
    for (std::size_t k = 0; k < simbridge::kKeyCount; ++k) {
        const QString a = simbridge::Aparams(replies[k]);
        const QString b = simbridge::Bparams(replies[k]);
        const QString c = simbridge::Cparams(replies[k]);
        FUZZ_CHECK(unsignedDigits.match(a).hasMatch(), "Aparams gave '%s'", qPrintable(a));
        FUZZ_CHECK(signedDigits.match(b).hasMatch(), "Bparams gave '%s'", qPrintable(b));
        FUZZ_CHECK(signedDigits.match(c).hasMatch(), "Cparams gave '%s'", qPrintable(c));
        // Cparams is Aparams with the sign of a minus before the point.
        FUZZ_CHECK(c == a || c == QStringLiteral("-") + a, "Cparams '%s' beside Aparams '%s'",
                   qPrintable(c), qPrintable(a));
        const QString parsed = parserOf[k](replies[k]);
        if (firstBad.isNull() && !ui::TryStrToInt(parsed)) firstBad = parsed;
    }

    try {
        const indicator::IndicatorFrame frame = simbridge::BridgeFrame(replies);
        FUZZ_CHECK(firstBad.isNull(), "a frame from the reply '%s' that is no integer",
                   qPrintable(firstBad));
        FUZZ_CHECK(frame.Address == 255, "frame address %d", frame.Address);
        FUZZ_CHECK(frame.Pin15High <= 3, "Pin 15 above 1023");
        FUZZ_CHECK((frame.DigitalPins & 7) == 0 || (frame.DigitalPins & 7) == 1 ||
                       (frame.DigitalPins & 7) == 2 || (frame.DigitalPins & 7) == 4,
                   "bits 0 to 2 hold %d, no code", frame.DigitalPins & 7);
    } catch (const ui::Error& error) {
        FUZZ_CHECK(!firstBad.isNull(), "refused without a bad reply: %s", error.what());
        const QString expected = QStringLiteral("'%1' is not a valid integer value").arg(firstBad);
        FUZZ_CHECK(error.message() == expected, "refused with '%s'", error.what());
    }
    return 0;
}
