#include "spin_edit.h"

#include <QLineEdit>
#include <algorithm>

namespace veltrope {

TCSpinEdit::TCSpinEdit(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
}

int TCSpinEdit::Value() const {
    bool ok = false;
    const long long v = lineEdit()->text().trimmed().toLongLong(&ok);
    if (!ok) return minimum();
    return static_cast<int>(std::clamp<long long>(v, minimum(), maximum()));
}

void TCSpinEdit::SetValue(long long value) {
    setValue(static_cast<int>(std::clamp<long long>(value, minimum(), maximum())));
}

}  // namespace veltrope
