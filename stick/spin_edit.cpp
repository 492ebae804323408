#include "spin_edit.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace veltrope {

namespace {

const QRegularExpression& WholeNumberPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    return pattern;
}

// The number in a text that is only a sign and digits. One too long for
// 64 bits still lies beyond every range, on the side its sign says.
std::optional<long long> WholeNumber(const QString& text, int minimum, int maximum) {
    const QString t = text.trimmed();
    if (!WholeNumberPattern().match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const long long v = t.toLongLong(&ok);
    if (ok) return v;
    return t.startsWith(QLatin1Char('-')) ? minimum - 1LL : maximum + 1LL;
}

}  // namespace

TCSpinEdit::TCSpinEdit(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
}

int TCSpinEdit::clamped(const QString& text) const {
    const std::optional<long long> v = WholeNumber(text, minimum(), maximum());
    if (!v) return minimum();
    return static_cast<int>(std::clamp<long long>(*v, minimum(), maximum()));
}

int TCSpinEdit::Value() const { return clamped(lineEdit()->text()); }

void TCSpinEdit::SetValue(long long value) {
    setValue(static_cast<int>(std::clamp<long long>(value, minimum(), maximum())));
}

QValidator::State TCSpinEdit::validate(QString& input, int&) const {
    const QString t = input.trimmed();
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
        return QValidator::Intermediate;
    const std::optional<long long> v = WholeNumber(t, minimum(), maximum());
    if (!v) return QValidator::Invalid;
    return *v >= minimum() && *v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TCSpinEdit::fixup(QString& input) const { input = QString::number(clamped(input)); }

int TCSpinEdit::valueFromText(const QString& text) const { return clamped(text); }

}  // namespace veltrope
