// TCSpinEdit: a whole-number spin box that clamps into its range and reads a
// text that is no number as its minimum.
#pragma once

#include <QSpinBox>

namespace veltrope {

class TCSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    TCSpinEdit(int minimum, int maximum, QWidget* parent = nullptr);
    // The whole number in the text, clamped into the range; the minimum when
    // the text is no number.
    int Value() const;
    // Shows value clamped into the range.
    void SetValue(long long value);
};

}  // namespace veltrope
