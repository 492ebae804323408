#include "port_text.h"

#include <QCoreApplication>

#include "portio.h"

namespace lptpoke {

QString PortText(const portio::Message& message) {
    const QString form = QCoreApplication::translate("portio", message.form);
    // In one pass as portio fills them: a "%2" inside a part (a setting, a
    // path) is the user's text, not a place for the next part.
    QString text;
    for (qsizetype i = 0; i < form.size(); ++i) {
        const QChar next = i + 1 < form.size() ? form[i + 1] : QChar();
        const auto part = static_cast<std::size_t>(next.unicode() - u'1');
        if (form[i] == u'%' && next >= u'1' && next <= u'9' && part < message.parts.size()) {
            text += QString::fromStdString(message.parts[part]);
            ++i;
        } else {
            text += form[i];
        }
    }
    return text;
}

}  // namespace lptpoke
