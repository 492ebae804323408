// Portio's texts in the language the user reads: the form translated, the
// same parts put in.
#pragma once

#include <QString>

namespace portio {
struct Message;
}

namespace lptpoke {

// The message in the installed language; without a translation, exactly
// portio's own Russian text.
QString PortText(const portio::Message& message);

}  // namespace lptpoke
