#include "bridge_frame.h"

#include <algorithm>
#include <cstdint>

#include "int_conversion.h"
#include "reply_parsers.h"

namespace simbridge {

namespace {

enum Key : std::size_t { R42, R30, R32, R64, R74, R70, R50, R40, R82, R56, R58 };

std::int64_t Value(const QString& parsed) { return ui::StrToInt(parsed); }

std::uint8_t Limited(std::int64_t v) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// The "R/82" value in tenths to the code of bits 0 to 2.
std::int64_t Code(std::int64_t v) {
    if (v < -9) return 0;
    if (v < -5) return 1;
    if (v < -2) return 2;
    return 4;
}

}  // namespace

const std::array<QString, kKeyCount>& RequestKeys() {
    static const std::array<QString, kKeyCount> keys = {
        QStringLiteral("R/42"), QStringLiteral("R/30"), QStringLiteral("R/32"),
        QStringLiteral("R/64"), QStringLiteral("R/74"), QStringLiteral("R/70"),
        QStringLiteral("R/50"), QStringLiteral("R/40"), QStringLiteral("R/82"),
        QStringLiteral("R/56"), QStringLiteral("R/58")};
    return keys;
}

indicator::IndicatorFrame BridgeFrame(const Replies& r) {
    using indicator::EightBitOutput;
    // Converted in the order asked, so an error names the first bad reply.
    const std::int64_t v42 = Value(Aparams(r[R42]));
    const std::int64_t v30 = Value(Aparams(r[R30]));
    const std::int64_t v32 = Value(Bparams(r[R32]));
    const std::int64_t v64 = Value(Aparams(r[R64]));
    const std::int64_t v74 = Value(Cparams(r[R74]));
    const std::int64_t v70 = Value(Cparams(r[R70]));
    const std::int64_t v50 = Value(Aparams(r[R50]));
    const std::int64_t v40 = Value(Aparams(r[R40]));
    const std::int64_t v82 = Value(Bparams(r[R82]));
    const std::int64_t v56 = Value(Aparams(r[R56]));
    const std::int64_t v58 = Value(Aparams(r[R58]));

    indicator::IndicatorFrame f;
    f.Address = 255;
    // The unsigned values need no lower limit: Aparams has no minus.
    f.Pin12 = EightBitOutput(v42 * 256 / 360);
    f.Pin13 = EightBitOutput(v30 / 4);
    f.Pin14 = Limited(v32 / 2 + 128);
    f.Pin19 = EightBitOutput(v64 * 256 / 5000);
    f.Pin17 = Limited(v74);
    f.Pin18 = Limited(v70 * 256 / 150);
    f.Pin16 = EightBitOutput(v50);
    indicator::SetPin15(f, v40 * 10 / 98);
    // Modulo 256 of a non-negative sum: its low byte, which 32-bit wrapping keeps too.
    f.DigitalPins = static_cast<std::uint8_t>(((v58 * 2 + v56) * 8 + Code(v82)) & 0xFF);
    return f;
}

}  // namespace simbridge
