#include "reply_parsers.h"

namespace simbridge {

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The integer part after the backslash, and whether a minus came before the point.
QString IntegerPart(const QString& reply, bool* minus) {
    QString digits;
    bool counting = false;
    for (const QChar c : reply) {
        if (!counting) {
            counting = c == u'\\';
            continue;
        }
        if (c == u'.') break;  // from the point on, every character is dropped
        if (c == u'-') *minus = true;
        if (IsDigit(c)) digits += c;
    }
    return digits.isEmpty() ? QStringLiteral("0") : digits;
}

}  // namespace

QString Aparams(const QString& reply) {
    bool minus = false;
    return IntegerPart(reply, &minus);
}

QString Cparams(const QString& reply) {
    bool minus = false;
    const QString digits = IntegerPart(reply, &minus);
    return minus ? QStringLiteral("-") + digits : digits;
}

QString Bparams(const QString& reply) {
    const qsizetype n = reply.size();
    qsizetype limit = 0;
    bool counting = false, minus = false;
    QString digits;
    for (qsizetype q = 1; q <= n; ++q) {  // positions count from 1
        const QChar c = reply[q - 1];
        if (!counting) {
            counting = c == u'\\';
            continue;
        }
        if (c == u'.') {
            limit = n - q;
        } else if (c == u'-') {
            minus = true;
        } else if (IsDigit(c) && n - q + 1 >= limit) {
            // With one point this keeps every digit before it and the one after it.
            digits += c;
        }
    }
    if (digits.isEmpty()) digits = QStringLiteral("0");
    if (minus) digits.prepend(u'-');
    if (limit == 0) digits += u'0';
    return digits;
}

}  // namespace simbridge
