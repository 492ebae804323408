// The simulator's reply texts to decimal texts: only what follows the first
// backslash counts, and of that only the digits, joined up.
#pragma once

#include <QString>

namespace simbridge {

// The unsigned integer part: a minus is ignored, the point ends the number.
QString Aparams(const QString& reply);
// The signed value in tenths: one digit after the point is kept, and a value
// without a fraction gets a "0" appended; a minus anywhere makes it negative.
QString Bparams(const QString& reply);
// The signed integer part: as Aparams, negative when a minus came before the point.
QString Cparams(const QString& reply);

}  // namespace simbridge
